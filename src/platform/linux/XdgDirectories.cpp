#include "platform/linux/XdgDirectories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sentrel::linux_platform {
namespace {

// Relative values are invalid in the base-directory variables and must be ignored.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeFromPasswordDatabase() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> homeFolder() {
    auto home = absoluteFromEnvironment("HOME");
    if (!home) {
        home = homeFromPasswordDatabase();
    }
    return home;
}

std::optional<std::filesystem::path> configHome() {
    if (auto config = absoluteFromEnvironment("XDG_CONFIG_HOME")) {
        return config;
    }
    const auto home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home / ".config";
}

std::optional<std::filesystem::path> dataHome() {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME")) {
        return data;
    }
    const auto home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> runtimeFolder() {
    return absoluteFromEnvironment("XDG_RUNTIME_DIR");
}

}  // namespace sentrel::linux_platform
