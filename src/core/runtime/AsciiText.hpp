#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace sentrel {

// Small text helpers for names the system compares without regard to case or surrounding
// blanks (bundle and desktop ids, file extensions, key names, environment values). ASCII only:
// these are identifiers, not the user's prose.

inline std::string asciiLowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

inline std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

}  // namespace sentrel
