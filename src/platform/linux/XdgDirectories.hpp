#pragma once

#include <filesystem>
#include <optional>

namespace sentrel::linux_platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (the home folder from the password database when HOME is unset). None when
// the process has no home at all.
std::optional<std::filesystem::path> configHome();

}  // namespace sentrel::linux_platform
