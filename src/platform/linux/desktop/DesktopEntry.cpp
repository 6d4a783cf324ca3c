#include "platform/linux/desktop/DesktopEntry.hpp"

namespace sentrel::linux_platform {
namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The escapes every string value may hold.
std::string unescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Not a string escape: kept for the Exec quoting rules (\" \` \$).
                out += '\\';
                out += next;
        }
    }
    return out;
}

// Exec's own quoting: arguments apart at unquoted spaces; inside double quotes a backslash
// takes the next character literally.
std::optional<std::vector<std::string>> splitQuoted(std::string_view exec) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        bool quoted = false;
        for (; i < exec.size(); ++i) {
            const char c = exec[i];
            if (quoted) {
                if (c == '"') {
                    quoted = false;
                } else if (c == '\\' && i + 1 < exec.size()) {
                    argument += exec[++i];
                } else {
                    argument += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ' ' || c == '\t') {
                break;
            } else {
                argument += c;
            }
        }
        if (quoted)
            return std::nullopt;
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool isDroppedCode(char code) {
    // Files and URLs (none are passed), and codes the format has retired.
    switch (code) {
        case 'f':
        case 'F':
        case 'u':
        case 'U':
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string DesktopEntry::value(const std::string& key) const {
    const auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
}

std::string DesktopEntry::localizedValue(const std::string& key, std::string_view locale) const {
    const auto variants = localized.find(key);
    if (variants != localized.end() && !locale.empty()) {
        // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part.
        std::string_view modifier;
        if (const auto at = locale.find('@'); at != std::string_view::npos) {
            modifier = locale.substr(at + 1);
            locale = locale.substr(0, at);
        }
        if (const auto dot = locale.find('.'); dot != std::string_view::npos)
            locale = locale.substr(0, dot);
        const auto underscore = locale.find('_');
        const std::string lang(locale.substr(0, underscore));
        const std::string country(underscore == std::string_view::npos
                                      ? std::string_view{}
                                      : locale.substr(underscore + 1));
        std::vector<std::string> candidates;
        if (!country.empty() && !modifier.empty())
            candidates.push_back(lang + "_" + country + "@" + std::string(modifier));
        if (!country.empty())
            candidates.push_back(lang + "_" + country);
        if (!modifier.empty())
            candidates.push_back(lang + "@" + std::string(modifier));
        candidates.push_back(lang);
        for (const auto& candidate : candidates) {
            if (const auto found = variants->second.find(candidate);
                found != variants->second.end())
                return found->second;
        }
    }
    return value(key);
}

bool DesktopEntry::flag(const std::string& key) const {
    return value(key) == "true";
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        const std::string key(trim(line.substr(0, equals)));
        if (key.empty())
            continue;
        // The first occurrence of a key counts.
        std::string value = unescapeValue(trim(line.substr(equals + 1)));
        if (const auto open = key.find('['); open != std::string::npos) {
            if (open > 0 && key.back() == ']' && key.size() > open + 2) {
                entry.localized[key.substr(0, open)].emplace(
                    key.substr(open + 1, key.size() - open - 2), std::move(value));
            }
            continue;
        }
        entry.keys.emplace(key, std::move(value));
    }
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> execArguments(const DesktopEntry& entry) {
    const auto quoted = splitQuoted(entry.value("Exec"));
    if (!quoted || quoted->empty())
        return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& argument : *quoted) {
        // A code standing alone as an argument expands to whole arguments, or to none.
        if (argument.size() == 2 && argument[0] == '%' && argument[1] != '%') {
            const char code = argument[1];
            if (isDroppedCode(code))
                continue;
            if (code == 'i') {
                if (const auto icon = entry.value("Icon"); !icon.empty()) {
                    arguments.push_back("--icon");
                    arguments.push_back(icon);
                }
                continue;
            }
        }
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                expanded += argument[i];
                continue;
            }
            if (i + 1 == argument.size())
                return std::nullopt;
            const char code = argument[++i];
            if (code == '%') {
                expanded += '%';
            } else if (code == 'c') {
                expanded += entry.value("Name");
            } else if (code == 'k') {
                expanded += entry.file.string();
            } else if (code == 'i') {
                expanded += entry.value("Icon");
            } else if (!isDroppedCode(code)) {
                return std::nullopt;
            }
        }
        arguments.push_back(std::move(expanded));
    }
    if (arguments.empty() || arguments.front().empty())
        return std::nullopt;
    return arguments;
}

}  // namespace sentrel::linux_platform
