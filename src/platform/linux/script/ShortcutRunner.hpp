#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/AutomationCodes.hpp"

namespace sentrel::linux_platform {

// The user's Shortcuts on Linux: each one is an executable file of the user's own, named after
// the Shortcut, in $XDG_CONFIG_HOME/sentrel/shortcuts/ (for example "Away Focus").
//
// Running one executes the file itself by its own path (a script's $0 is that path): no shell,
// and no argument, so nothing from a Shortcut's name or from any other text can change what
// runs. Its standard input is empty, its standard output is the Shortcut's reply, its standard
// error is Sentrel's, and no other descriptor of Sentrel's reaches it. It runs under a small
// supervisor process that adopts whatever it starts: a run that outlives its time-out, or that
// the caller gives up on, or that Sentrel leaves by ending, is killed with everything it started,
// including processes that moved to a session or process group of their own, and it is always
// reaped. What a Shortcut that ended by itself left running stays running.
//
// Only a file that the user alone controls is run: a regular file (no symbolic link, folder,
// pipe or device), owned by the user, writable by nobody else and executable by its owner, in
// a folder that is the user's and writable by nobody else. A name that could leave the folder
// or name a hidden file ("/", a leading ".") is refused before anything is looked at.
class ShortcutRunner {
public:
    // What looking at a Shortcut found.
    enum class Check {
        runnable,
        missing,  // no file by that name, or no folder
        // A name that is empty, holds "/" or a NUL, or starts with ".".
        badName,
        // A file that is no regular file, not the user's, writable by others or not executable,
        // or a folder that others may write to.
        unsafe,
    };

    // How a run ended.
    enum class Status {
        completed,  // exited with status 0
        failed,     // exited with another status, was killed by a signal, or could not start
        timedOut,   // killed at its time-out
        aborted,    // killed because the caller gave up (`abortCode` holds the code)
        missing,
        refused,  // bad name or unsafe file: never run
    };

    struct Result {
        Status status = Status::failed;
        std::string output;  // standard output, without one trailing line feed
        std::optional<int> exitStatus;
        std::optional<int> signal;
        std::int32_t abortCode = 0;
    };

    // Asked every few milliseconds while a Shortcut runs; a non-zero code ends the run.
    using ActiveProc = std::function<std::int32_t()>;

    // The Shortcuts of this user: `defaultFolder()`.
    ShortcutRunner();
    explicit ShortcutRunner(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/sentrel/shortcuts; empty when the process has no home.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    Check check(std::string_view name) const;
    // Whether running `name` would run it.
    bool exists(std::string_view name) const { return check(name) == Check::runnable; }

    // Runs `name` for at most `timeout`. Blocks the calling thread until the run has ended.
    Result run(std::string_view name, std::chrono::milliseconds timeout,
               const ActiveProc& activeProc = {}) const;

private:
    static bool superviseChild(pid_t supervisor, int readFd,
                               std::chrono::steady_clock::time_point deadline,
                               const ActiveProc& activeProc, Result& result);
    static void applyExitStatus(int status, Result& result);

    std::filesystem::path folder_;
};

}  // namespace sentrel::linux_platform
