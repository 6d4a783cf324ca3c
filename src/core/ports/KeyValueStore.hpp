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
// combination, key = name. Called on the main thread. Each set is durable before it returns.
// `object` is the one read and `set` the one write; the typed reads (a flag, a number, a text,
// bytes) are built over them in core (settings/DefaultsReads).
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<StoredValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, StoredValue value) = 0;
    virtual void remove(std::string_view key) = 0;
};

}  // namespace sentrel
