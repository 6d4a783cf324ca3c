#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/AutomationIntent.hpp"
#include "core/ports/BrowserPlayers.hpp"
#include "core/ports/ScriptHost.hpp"

namespace sentrel {

// One browser player that a pause stopped: which player, and what it played where.
struct PausedBrowserPlayer {
    BrowserPlayerId player;
    std::string trackID;
    // Where it stood once the pause showed; none when it reported no position or its pause had
    // not shown by the last reading (its position then was only an estimate).
    std::optional<double> position;
    // How far the position may seem to move before it counts as moved.
    double tolerance = kResumePositionTolerance;
    bool operator==(const PausedBrowserPlayer&) const = default;
};

// Whether a browser pause sends its pause to a player that reads so: only to one that plays.
bool pausesBrowserPlayer(const BrowserPlayerReading& reading);

// What a pause remembers of a player it sent its pause to: the track and position it settled
// at, and the position tolerance of resumePositionTolerance (wider for a player that reports
// whole seconds).
PausedBrowserPlayer rememberBrowserPause(const BrowserPlayerPause& pause);

// The resume guard for one paused browser player: the same instance still publishes it (a
// restarted browser is another one), it is still paused on the same track, and where both the
// pause and now give a position, it has not moved by the tolerance or more.
bool mayResumeBrowserPlayer(const PausedBrowserPlayer& paused, const BrowserPlayerId& now,
                            const BrowserPlayerReading& reading);

// Watch in a browser that offers its players, not its tabs (BrowserPlayers): the browser's
// players stand for its one tab, and the scripts of the tab flow are answered by what they ask:
// - identify: the one tab, kPlayersTab;
// - pause under a token: every playing player of that browser is sent its pause, and what each
//   settled at is remembered under the token; answers kPlayersTab when anything was paused,
//   else "". Only the newest pause is remembered. A pause cut short by the active procedure
//   still remembers what it had paused, so that the check and the resume that follow find it;
// - check: "true" while the token's pause is remembered;
// - resume: plays each remembered player that mayResumeBrowserPlayer allows; "done" when one
//   played, "missing" when none could (nothing is as it was paused, or nothing is remembered).
//   Either way the pause is forgotten, except when nothing played and a player could not be
//   reached: then the error stands and the pause is kept for the next try;
// - JavaScript check: "2" while the browser publishes a player, else "0".
// Thread-safe: automation lanes may call at once.
class BrowserPlayerControl {
public:
    // The one "tab" of a browser: its players, as a window id and a tab key.
    static constexpr const char* kPlayersTab = "1|1";

    // Whether this answers `intent` (the browser intents).
    static bool answers(const AutomationIntent& intent);
    // Answers one browser intent through `players`; the active procedure is asked before every
    // call that touches a player, and its non-zero code ends the script with that code.
    ScriptOutcome answer(const AutomationIntent& intent, BrowserPlayers& players,
                         const ScriptHost::ActiveProc& activeProc);

    // What the pause of `token` remembers; none when it is not remembered.
    std::optional<std::vector<PausedBrowserPlayer>> pausedBy(const std::string& token) const;

private:
    ScriptOutcome pause(BrowserVocabulary::Kind browser, const std::string& token,
                        BrowserPlayers& players, const ScriptHost::ActiveProc& activeProc);
    ScriptOutcome resume(const std::string& token, BrowserPlayers& players,
                         const ScriptHost::ActiveProc& activeProc);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<PausedBrowserPlayer>> pauses_;
};

}  // namespace sentrel
