#include "core/actions/ScriptText.hpp"

#include <locale.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sentrel {

namespace {

// The C locale as an object of its own, so that parsing never follows the process locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isCBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string escapeScriptText(std::string_view text) {
    std::string doubled;
    doubled.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            doubled += '\\';
        doubled += c;
    }
    std::string escaped;
    escaped.reserve(doubled.size());
    for (char c : doubled) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> unescapeScriptText(std::string_view escaped) {
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '"')
            return std::nullopt;
        if (c == '\\') {
            if (i + 1 == escaped.size())
                return std::nullopt;
            const char next = escaped[++i];
            if (next != '\\' && next != '"')
                return std::nullopt;
            text += next;
            continue;
        }
        text += c;
    }
    return text;
}

std::optional<double> readDouble(std::string_view text) {
    if (text.empty() || isCBlank(text.front()))
        return std::nullopt;
    const std::string copy(text);  // strtod_l needs a terminated text
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readWholeNumber(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value is reachable.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == kMin)
        return std::nullopt;
    return -value;
}

std::string formatShortestDouble(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace sentrel
