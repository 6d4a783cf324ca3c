#pragma once

#include "core/ports/SecretStore.hpp"

namespace sentrel::linux_platform {

// The secret store on the desktop's Secret Service (gnome-keyring, KeePassXC, KWallet's bridge)
// through libsecret. Items carry the attributes "service", "account" and "accessibility"; the
// value is the raw bytes. The service keeps them encrypted in the user's login collection, which
// is locked while the session is, and never syncs them elsewhere: the closest match for "only
// while unlocked, only on this device". An update replaces the value of every matching item and
// leaves its attributes, so the accessibility given when it was created stays.
//
// Statuses: 0, -25300 when no matching item exists, and secretStoreUnavailable (-25291) for
// every other failure (no Secret Service on the session bus, a dismissed unlock prompt, ...).
// Calls block until the service answers; a locked collection asks the user to unlock it.
// No value, attribute or error text is ever logged.
class LibsecretStore final : public SecretStore {
public:
    std::int32_t update(const std::string& service, const std::string& account,
                        const Bytes& data) override;
    std::int32_t add(const std::string& service, const std::string& account, const Bytes& data,
                     ItemAccessibility accessibility) override;
    CopyResult copyData(const std::string& service, const std::string& account) override;
    std::int32_t remove(const std::string& service, const std::string& account) override;

    // Whether a Secret Service is there on the session bus: one owns its name, or the bus can
    // start one. False without a session bus.
    static bool serviceIsThere();

    // The schema name and the attribute value written for the accessibility, for inspection.
    static constexpr const char* schemaName = "com.tallowmere.sentrel.Secret";
    static constexpr const char* itemLabel = "Sentrel face profile";
    static const char* accessibilityValue(ItemAccessibility accessibility);
};

}  // namespace sentrel::linux_platform
