#include "core/settings/DefaultsReads.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace sentrel {
namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number that does not fit a 64-bit integer is not convertible: it reads as 0, like text
// without digits, never as the nearest limit (a limit is a plausible and harmful setting).
std::int64_t truncateReal(double r) {
    // 2^63 is exactly representable; anything at or beyond it, and NaN, does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return 0;
    return static_cast<std::int64_t>(r);
}

// Leading blanks, an optional sign, then as many decimal digits as follow.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t result = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (result < (kInt64Min + digit) / 10)
                return 0;
            result = result * 10 - digit;
        } else {
            if (result > (kInt64Max - digit) / 10)
                return 0;
            result = result * 10 + digit;
        }
    }
    return result;
}

bool textIsTrue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Shortest text that reads back to the same number, without the locale's decimal separator.
std::string realText(double r) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, r);
    return std::string(buffer, result.ptr);
}

}  // namespace

bool booleanRead(const std::optional<StoredValue>& value) {
    if (!value)
        return false;
    return std::visit(
        [](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>)
                return v;
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return v != 0;
            else if constexpr (std::is_same_v<V, double>)
                return v != 0.0;
            else if constexpr (std::is_same_v<V, std::string>)
                return textIsTrue(v);
            else
                return false;
        },
        *value);
}

std::int64_t integerRead(const std::optional<StoredValue>& value) {
    if (!value)
        return 0;
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>)
                return v ? 1 : 0;
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return v;
            else if constexpr (std::is_same_v<V, double>)
                return truncateReal(v);
            else if constexpr (std::is_same_v<V, std::string>)
                return leadingInteger(v);
            else
                return 0;
        },
        *value);
}

std::optional<std::string> stringRead(const std::optional<StoredValue>& value) {
    if (!value)
        return std::nullopt;
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::int64_t>)
                return fmt::format("{}", v);
            else if constexpr (std::is_same_v<V, double>)
                return realText(v);
            else if constexpr (std::is_same_v<V, std::string>)
                return v;
            else
                return std::nullopt;
        },
        *value);
}

std::optional<Bytes> dataRead(const std::optional<StoredValue>& value) {
    if (value && std::holds_alternative<Bytes>(*value))
        return std::get<Bytes>(*value);
    return std::nullopt;
}

bool objectIsBool(const std::optional<StoredValue>& value) {
    return value && std::holds_alternative<bool>(*value);
}

bool objectIsInteger(const std::optional<StoredValue>& value) {
    return value && std::holds_alternative<std::int64_t>(*value);
}

}  // namespace sentrel
