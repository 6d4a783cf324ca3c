#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel {

// Values that travel inside script texts and come back in replies. Script texts and replies are
// never read or written through the C library's locale: the Qt application sets the process
// locale from the environment, and a decimal comma must not slip into a script nor make a
// player's "12.5" unreadable.

// Makes outside text (a track id, a tab snapshot, a Shortcut name) safe inside a double-quoted
// AppleScript string literal: every backslash is doubled, then every double quote gets a
// backslash in front. Only these two characters are special inside such a literal.
std::string escapeScriptText(std::string_view text);

// The inverse of escapeScriptText for the body of a literal; none when the body holds a lone
// backslash or an unescaped double quote, which escapeScriptText never produces.
std::optional<std::string> unescapeScriptText(std::string_view escaped);

// The whole text as one floating-point number in the C locale's notation ("12.5", "+1e3",
// "inf", "nan", hexadecimal included). Nothing may stand before or after the number, blanks
// included. A value beyond the double range is unreadable rather than infinite.
std::optional<double> readDouble(std::string_view text);

// The whole text as a signed whole number: an optional sign, then one or more decimal digits,
// nothing else. A value outside the signed 64-bit range is not a whole number.
std::optional<std::int64_t> readWholeNumber(std::string_view text);

// The shortest decimal text with a point that reads back as the same double; a whole number
// keeps ".0" (12.0 -> "12.0", 12.5 -> "12.5", 100000.0 -> "100000.0"). Never exponent notation,
// never a locale's separators. Meant for finite values; others give "inf", "-inf" or "nan".
std::string formatShortestDouble(double value);

// Splits at every occurrence of `separator`, keeping empty parts ("a||" gives "a", "", "").
std::vector<std::string_view> splitAll(std::string_view text, char separator);

}  // namespace sentrel
