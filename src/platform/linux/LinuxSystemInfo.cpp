#include "platform/linux/LinuxSystemInfo.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>

#include "sentrel/BuildInfo.hpp"

namespace sentrel::linux_platform {
namespace {

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string shellWord(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && !isBlank(text[i])) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::string_view("$`\"\\").find(text[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                out += text[i];
            }
            ++i;
        } else if (c == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                out += text[i];
            }
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            out += text[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && isBlank(line.front())) {
            line.remove_prefix(1);
        }
        auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos ||
            equals == 0) {
            continue;
        }
        std::string_view key = line.substr(0, equals);
        bool validKey = true;
        for (char c : key) {
            validKey = validKey && isKeyCharacter(c);
        }
        if (validKey) {
            values.insert_or_assign(std::string(key), shellWord(line.substr(equals + 1)));
        }
    }
    return values;
}

LinuxSystemInfo::LinuxSystemInfo(std::filesystem::path osReleasePath)
    : osReleasePath_(std::move(osReleasePath)) {}

std::optional<std::string> LinuxSystemInfo::bundleString(std::string_view key) const {
    std::string_view value;
    if (key == "CFBundleShortVersionString") {
        value = build::kVersion;
    } else if (key == "CFBundleVersion") {
        value = build::kBuildNumber;
    }
    if (value.empty()) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string LinuxSystemInfo::osVersionText() const {
    std::optional<std::string> text;
    if (osReleasePath_) {
        text = readFile(*osReleasePath_);
    } else {
        text = readFile("/etc/os-release");
        if (!text) {
            text = readFile("/usr/lib/os-release");
        }
    }
    // os-release's own default when PRETTY_NAME is not set.
    std::string name = "Linux";
    if (text) {
        auto values = parseOsRelease(*text);
        if (auto found = values.find("PRETTY_NAME");
            found != values.end() && !found->second.empty()) {
            name = found->second;
        }
    }
    utsname system{};
    if (::uname(&system) == 0) {
        name += " (kernel ";
        name += system.release;
        name += ")";
    }
    return name;
}

std::string LinuxSystemInfo::chipTextFor(std::string_view machine) {
    return machine == "x86_64" ? "Intel" : std::string(machine);
}

std::string LinuxSystemInfo::chipText() const {
    utsname system{};
    if (::uname(&system) != 0) {
        return "unknown";
    }
    return chipTextFor(system.machine);
}

}  // namespace sentrel::linux_platform
