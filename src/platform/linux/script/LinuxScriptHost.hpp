#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/actions/ScriptIntent.hpp"
#include "core/ports/ScriptHost.hpp"
#include "platform/linux/dbus/BusConnection.hpp"
#include "platform/linux/script/ShortcutRunner.hpp"

namespace sentrel::linux_platform {

// The script runtime of a Linux desktop: a bridge that answers the system's own script texts
// with the desktop's equivalents instead of running them.
// - Music (Rhythmbox) and Spotify: MPRIS on the session bus. The guarded resume's three checks
//   (same track, paused, within half a second) are made here before Play.
// - The lock Shortcut and the lock keystroke: the session's screen locker
//   (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver Lock), else logind's LockSession of
//   this process's session on the system bus.
// - A Shortcut is the user's own executable in the shortcuts folder (ShortcutRunner); its
//   output is the reply. "Sentrel Lock" without such a file is the session's own lock.
// - Browser tabs cannot be reached; those scripts, and any text that is not one of the
//   system's, answer "the event was not handled" (-1708).
// Calls go to the owner's unique name, so nothing is ever started by a script. The active
// procedure is asked before and after every blocking call; a non-zero code ends the script
// with that code.
class LinuxScriptHost final : public ScriptHost {
public:
    static constexpr std::int32_t kTargetNotRunning = -600;
    static constexpr std::int32_t kNotHandled = -1708;
    static constexpr std::int32_t kTimedOut = -1712;
    // "Can't get current track": the player has no track.
    static constexpr std::int32_t kNoSuchObject = -1728;

    // The buses of this login session.
    LinuxScriptHost();
    explicit LinuxScriptHost(const BusAddresses& addresses, std::filesystem::path shortcutsFolder =
                                                                ShortcutRunner::defaultFolder());
    ~LinuxScriptHost() override;
    LinuxScriptHost(const LinuxScriptHost&) = delete;
    LinuxScriptHost& operator=(const LinuxScriptHost&) = delete;

    bool isAvailable() override { return true; }
    ScriptOutcome execute(const std::string& wrappedSource, ActiveProc activeProc) override;
    // 0 when the target's service is on the bus now, else "not running" (-600). There is no
    // consent to ask for, so `ask` changes nothing.
    std::int32_t permission(std::string_view bundleId, bool ask) override;

private:
    ScriptOutcome answerPlayer(const ScriptIntent& intent, const std::string& busName,
                               const ActiveProc& activeProc);
    ScriptOutcome answerLock(bool keystroke, const ActiveProc& activeProc);
    ScriptOutcome answerShortcut(const std::string& name, std::chrono::seconds limit,
                                 const ActiveProc& activeProc);
    // True exactly when running the Shortcut would run it; for the lock Shortcut without a file
    // of the user's, when the session's own lock is there.
    bool shortcutExists(const std::string& name);
    // Whether a locker took the request; the code of the active procedure when it gave up.
    struct LockResult {
        bool locked = false;
        std::optional<std::int32_t> aborted;
    };
    LockResult lockSession(const ActiveProc& activeProc);
    bool lockerPresent();
    bool ownedOnSession(const std::string& name);

    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<BusConnection> system_;
    ShortcutRunner shortcuts_;
};

}  // namespace sentrel::linux_platform
