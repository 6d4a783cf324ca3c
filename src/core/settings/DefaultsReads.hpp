#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/KeyValueStore.hpp"

namespace sentrel {

// The user-defaults read accessors over typed stored values. The store keeps each value's kind;
// these functions apply the conversions that the settings rely on (a stored 0 and an absent
// integer read alike, a string is never data, and so on). An absent value is std::nullopt.

// Bool as is; numbers: non-zero; text: after leading blanks, an optional sign and zeros, it
// begins with Y, y, T, t or a digit 1 to 9; data and absent: false.
bool booleanRead(const std::optional<StoredValue>& value);
// Bool 0 or 1; integer as is; real truncated toward zero; text: the leading decimal integer after
// blanks and an optional sign, else 0; data and absent: 0. A number that does not fit 64 bits
// (NaN and infinities included) is not convertible and reads as 0.
std::int64_t integerRead(const std::optional<StoredValue>& value);
// Text as is; numbers as their decimal text; bool, data and absent: none.
std::optional<std::string> stringRead(const std::optional<StoredValue>& value);
// Data only.
std::optional<Bytes> dataRead(const std::optional<StoredValue>& value);
// The type tests of an object read: only a stored bool is a boolean, only a stored integer is an
// integer.
bool objectIsBool(const std::optional<StoredValue>& value);
bool objectIsInteger(const std::optional<StoredValue>& value);

inline bool booleanRead(const KeyValueStore& store, std::string_view key) {
    return booleanRead(store.object(key));
}
inline std::int64_t integerRead(const KeyValueStore& store, std::string_view key) {
    return integerRead(store.object(key));
}
inline std::optional<std::string> stringRead(const KeyValueStore& store, std::string_view key) {
    return stringRead(store.object(key));
}
inline std::optional<Bytes> dataRead(const KeyValueStore& store, std::string_view key) {
    return dataRead(store.object(key));
}

}  // namespace sentrel
