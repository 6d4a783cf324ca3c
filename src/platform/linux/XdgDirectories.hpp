#pragma once

#include <filesystem>
#include <optional>

namespace sentrel::linux_platform {

// Every folder Sentrel finds through the environment's base-directory variables is named here,
// so that each follows the same rules: a variable counts only when it holds an absolute path.
// GIO reads $XDG_DATA_HOME and $XDG_DATA_DIRS for the desktop entries itself (by the same rules).

// The user's home folder: $HOME when it is an absolute path, else the account's home from the
// password database. None when neither gives one.
std::optional<std::filesystem::path> homeFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (home as homeFolder()). None when the process has no home at all.
std::optional<std::filesystem::path> configHome();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
// (home as for configHome()). None when the process has no home at all.
std::optional<std::filesystem::path> dataHome();

// The user's runtime folder ($XDG_RUNTIME_DIR) when it is an absolute path; none otherwise (the
// caller picks a replacement of its own).
std::optional<std::filesystem::path> runtimeFolder();

}  // namespace sentrel::linux_platform
