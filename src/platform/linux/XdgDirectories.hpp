#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace sentrel::linux_platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (the home folder from the password database when HOME is unset). None when
// the process has no home at all.
std::optional<std::filesystem::path> configHome();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
// (home as for configHome()). None when the process has no home at all.
std::optional<std::filesystem::path> dataHome();

// The system's data folders, most important first: the absolute entries of $XDG_DATA_DIRS, or
// /usr/local/share and /usr/share when it has none.
std::vector<std::filesystem::path> dataDirectories();

}  // namespace sentrel::linux_platform
