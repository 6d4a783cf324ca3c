#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actions/AutomationIntent.hpp"
#include "core/actions/BrowserPlayerControl.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/ports/ScriptHost.hpp"
#include "platform/linux/dbus/BusConnection.hpp"
#include "platform/linux/dbus/ScreenLockers.hpp"
#include "platform/linux/x11/XScreenSaverState.hpp"

namespace sentrel::linux_platform {

// The browser role of an MPRIS bus name: Firefox takes the system's own browser role
// (BrowserVocabulary::Kind::safari), Chrome, Chromium and the Chromium-based browsers the Chrome
// role; none for any other player.
std::optional<BrowserVocabulary::Kind> browserRoleOf(std::string_view busName);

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

// The script runtime of a Linux desktop: a bridge that answers the intent of each of the
// system's scripts with the desktop's equivalent instead of running its text.
// - Players: MPRIS on the session bus. Music is Rhythmbox, Spotify is Spotify, and any other
//   application's identity addresses that application's own players (playerBelongsTo: by bus
//   name, desktop entry or process), never a browser's. Of several, the one playing is read and
//   paused, the one on the paused track resumed. The guarded resume's three checks (same track,
//   paused, within half a second) are made here before Play.
// - Browsers (Firefox in the system browser's role, the Chromium family in Chrome's): MPRIS
//   too, as BrowserPlayers: a player is its bus name and the unique name of the connection
//   that owns it. BrowserPlayerControl decides what a pause stops and remembers and what a
//   resume may play; this host only reports the players and pauses or plays what it is told.
//   MPRIS gives one player per browser process, which speaks for the media the browser last
//   played, and no control of single frames or tabs.
// - A pause is read back until the player shows it (within a second): some players (Firefox)
//   answer Pause before they carry it out, and the position they give meanwhile is an
//   estimate.
// - The lock Shortcut and the lock keystroke: Lock of the session's screen locker (the table in
//   ScreenLockers.hpp), else xscreensaver's command, else logind's Session.Lock of this
//   process's session on the system bus, waiting for the reply as long as the script may take. A
//   request one of them took is a reply (an accepted request); whether the screen locked is the
//   session lock's to say.
// - Shortcuts: `LinuxShortcuts` runs them and says why one cannot run; the lock Shortcut with
//   nothing of the user's under its name is the session's own lock above, and exists when a
//   locker does. Without `LinuxShortcuts` any other Shortcut runs as a missing one does.
// - A script without an intent is never run: "the event was not handled" (automationNotHandled).
// Calls go to the owner's unique name, so nothing is ever started by a script. The active
// procedure is asked before and after every blocking call; a non-zero code ends the script
// with that code.
class LinuxScriptHost final : public ScriptHost {
public:
    // The buses of this login session.
    LinuxScriptHost();
    explicit LinuxScriptHost(const BusAddresses& addresses,
                             std::shared_ptr<LinuxShortcuts> shortcuts = nullptr);
    ~LinuxScriptHost() override;
    LinuxScriptHost(const LinuxScriptHost&) = delete;
    LinuxScriptHost& operator=(const LinuxScriptHost&) = delete;

    // The names of the processes running now (their command names); /proc by default.
    using ProcessNames = std::function<std::vector<std::string>()>;
    void setProcessNames(ProcessNames names) { processNames_ = std::move(names); }

    // xscreensaver on the session's X display, which the lock asks after the lockers of the
    // session bus and before logind; none on a desktop without X.
    void setXScreenSaver(std::shared_ptr<XScreenSaverState> xscreensaver) {
        xscreensaver_ = std::move(xscreensaver);
    }

    bool isAvailable() override { return true; }
    ScriptOutcome execute(const ScriptRun& run, ActiveProc activeProc) override;
    // 0 when the target can be reached now, else "not running" (automationNotRunning): a player's
    // or browser's MPRIS name is on the bus (a browser also counts while a process of it runs), the
    // lock's helpers count while a locker or logind is there. There is no consent to ask for, so
    // `ask` changes nothing.
    std::int32_t permission(std::string_view bundleId, bool ask) override;

private:
    ScriptOutcome answerShortcut(const ShortcutRunIntent& intent, int timeout,
                                 const ActiveProc& activeProc);
    ScriptOutcome answerShortcutExists(const std::string& name);
    // One MPRIS player on the session bus: its name and the connection that owns it.
    struct Player {
        std::string busName;
        std::string owner;
    };
    // The players of the application `identity` (playerBelongsTo), in name order; browsers'
    // players never count.
    std::vector<Player> playersOf(const std::string& identity);
    ScriptOutcome answerPlayer(const AutomationIntent& intent, const std::string& identity,
                               const ActiveProc& activeProc);
    ScriptOutcome answerLock(bool keystroke, int timeout, const ActiveProc& activeProc);
    // Whether a locker took the request within `timeout` seconds; the error that ended it (the
    // active procedure's code, or a time-out) otherwise.
    struct LockResult {
        bool locked = false;
        std::optional<std::int32_t> failure;
    };
    LockResult lockSession(int timeout, const ActiveProc& activeProc);
    enum class LockCall { taken, refused, timedOut, abandoned };
    // Calls Lock on the object `path` of `owner` and waits for its reply until `deadline`,
    // asking the active procedure meanwhile and, with `askShowing`, the locker's GetActive: a
    // locker that shows its lock has taken the request.
    LockCall callLock(BusConnection& bus, const std::string& owner, std::string_view path,
                      std::string_view interface, bool message, bool askShowing,
                      std::chrono::steady_clock::time_point deadline, const ActiveProc& activeProc);
    // Runs `xscreensaver-command -lock` and waits for it until `deadline`.
    LockCall lockXScreenSaver(std::chrono::steady_clock::time_point deadline,
                              const ActiveProc& activeProc);
    bool lockerPresent();

    std::vector<std::string> browserPlayers(BrowserVocabulary::Kind role);
    // The browsers' MPRIS players as BrowserPlayers.
    class MprisBrowserPlayers;
    bool ownedOnSession(const std::string& name);

    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<BusConnection> system_;
    std::shared_ptr<LinuxShortcuts> shortcuts_;
    ProcessNames processNames_;
    std::unique_ptr<MprisBrowserPlayers> browsers_;
    BrowserPlayerControl browserControl_;
    std::shared_ptr<XScreenSaverState> xscreensaver_;
};

}  // namespace sentrel::linux_platform
