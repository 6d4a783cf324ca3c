#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrel {

using Bytes = std::vector<std::uint8_t>;

// Statuses of the keychain calls that the system tells apart: 0 is success, -25300 means that
// no such item exists. Every other failure is one other status; adapters without a finer code
// report secretStoreUnavailable (the keychain's "not available", -25291).
inline constexpr std::int32_t secretStoreSuccess = 0;
inline constexpr std::int32_t secretStoreItemNotFound = -25300;
inline constexpr std::int32_t secretStoreUnavailable = -25291;

// When an item may be read: only while the user's session is unlocked, and only on this
// machine. Given when an item is created; an update keeps
// whatever the item was created with.
enum class ItemAccessibility { whenUnlockedThisDeviceOnly };

// The user's secret store (the keychain): password items found by service and account, each
// holding one byte string. The secret never leaves it except through copyData. Each call is
// synchronous and may take as long as the user takes to unlock the keyring, or for ever: it is
// called on a queue of the face profile's, never on the main thread.
class SecretStore {
public:
    struct CopyResult {
        std::int32_t status = secretStoreItemNotFound;
        std::optional<Bytes> data;  // only with status 0, and then possibly still missing
    };

    virtual ~SecretStore() = default;
    // Replaces the data of the existing item; -25300 when there is none.
    virtual std::int32_t update(const std::string& service, const std::string& account,
                                const Bytes& data) = 0;
    // Creates the item with its data and accessibility.
    virtual std::int32_t add(const std::string& service, const std::string& account,
                             const Bytes& data, ItemAccessibility accessibility) = 0;
    // The data of the one matching item.
    virtual CopyResult copyData(const std::string& service, const std::string& account) = 0;
    // Removes the item; -25300 when there is none.
    virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace sentrel
