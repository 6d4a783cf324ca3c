#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationIntent.hpp"
#include "core/ports/ScriptHost.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// The user's Shortcuts on this desktop, where the script host finds and runs them.
class LinuxShortcuts {
public:
    virtual ~LinuxShortcuts() = default;
    // Whether a Shortcut named `name` can be run.
    virtual bool exists(const std::string& name) = 0;
    // Whether something stands under `name`, runnable or not: running it then says why not.
    virtual bool present(const std::string& name) = 0;
    // Runs the Shortcut `name`, giving up after `timeoutSeconds`; the active procedure is asked
    // while it runs, and a non-zero code ends it with that code. Its reply is the outcome.
    virtual ScriptOutcome run(const std::string& name, int timeoutSeconds,
                              const ScriptHost::ActiveProc& activeProc) = 0;
};

// The script runtime of a Linux desktop: a bridge that answers the system's own script texts
// with the desktop's equivalents instead of running them.
// - Music (Rhythmbox) and Spotify: MPRIS on the session bus. The guarded resume's three checks
//   (same track, paused, within half a second) are made here before Play.
// - The lock Shortcut and the lock keystroke: the session's screen locker
//   (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver Lock), else logind's LockSession of
//   this process's session on the system bus.
// - Shortcuts: `LinuxShortcuts` runs them and says why one cannot run; the lock Shortcut with
//   nothing of the user's under its name is the session's own lock above, and exists when a
//   locker does. Without `LinuxShortcuts` any other Shortcut runs as a missing one does.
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
    explicit LinuxScriptHost(const BusAddresses& addresses,
                             std::shared_ptr<LinuxShortcuts> shortcuts = nullptr);
    ~LinuxScriptHost() override;
    LinuxScriptHost(const LinuxScriptHost&) = delete;
    LinuxScriptHost& operator=(const LinuxScriptHost&) = delete;

    bool isAvailable() override { return true; }
    ScriptOutcome execute(const ScriptRun& run, ActiveProc activeProc) override;
    // 0 when the target's service is on the bus now, else "not running" (-600). There is no
    // consent to ask for, so `ask` changes nothing.
    std::int32_t permission(std::string_view bundleId, bool ask) override;

private:
    ScriptOutcome answerShortcut(const ShortcutRunIntent& intent, int timeout,
                                 const ActiveProc& activeProc);
    ScriptOutcome answerShortcutExists(const std::string& name);
    ScriptOutcome answerPlayer(const AutomationIntent& intent, const std::string& busName,
                               const ActiveProc& activeProc);
    ScriptOutcome answerLock(bool keystroke, const ActiveProc& activeProc);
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
    std::shared_ptr<LinuxShortcuts> shortcuts_;
};

}  // namespace sentrel::linux_platform
