#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sentrel {

using Bytes = std::vector<std::uint8_t>;

// A value as the user-defaults store holds it: the kinds keep their identity, so a string stored
// under a key that is read as data stays a string.
using StoredValue = std::variant<bool, std::int64_t, double, std::string, Bytes>;

// The application's user defaults: settings, window frames and the global shortcut's
// combination, key = name. Called on the main thread. Each set is written before it returns, or
// says why not through `unsavedReason`.
// `object` is the one read and `set` the one write; the typed reads (a flag, a number, a text,
// bytes) are built over them in core (settings/DefaultsReads).
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<StoredValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, StoredValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Whether everything set so far has reached the disk: none when it has, else why the last
    // write did not (the values stay in memory all the same). A store that cannot fail keeps
    // these defaults.
    virtual std::optional<std::string> unsavedReason() const { return std::nullopt; }
    // Writes every value in memory again; as `unsavedReason` afterwards.
    virtual std::optional<std::string> saveAgain() { return std::nullopt; }
};

}  // namespace sentrel
