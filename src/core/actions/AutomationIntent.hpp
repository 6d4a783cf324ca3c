#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/actions/BrowserScripts.hpp"

namespace sentrel {

// What each of the system's scripts asks of its target application, as a typed value. The core
// builds the intent and renders its script text from it; a host that runs scripts runs the
// text, while a desktop that cannot (the simulated desktop, the bridge to another platform's
// media and session interfaces) answers the intent as the application would answer the script.

// Music or Spotify: "<track id>|<position>|<state>".
struct PlayerStateIntent {
    std::string app;
    bool operator==(const PlayerStateIntent&) const = default;
};
// Music or Spotify: pause, then "<track id>|<position>".
struct PlayerPauseIntent {
    std::string app;
    bool operator==(const PlayerPauseIntent&) const = default;
};
// Music or Spotify: play only when resumeGuardHolds() for `trackID` and `position`; "ok" after
// playing, else "changed".
struct PlayerGuardedPlayIntent {
    std::string app;
    std::string trackID;
    double position = 0;
    bool operator==(const PlayerGuardedPlayIntent&) const = default;
};
// Safari or Chrome: "<window id>|<tab key>" of the front tab.
struct TabIdentifyIntent {
    BrowserVocabulary::Kind browser;
    bool operator==(const TabIdentifyIntent&) const = default;
};
// Safari or Chrome: run the pause page script of `token` in the tab; "<window id>|<tab key>"
// when it paused something, else "".
struct TabPauseIntent {
    BrowserVocabulary::Kind browser;
    std::string token;
    std::int64_t windowID = 0;
    std::int64_t tabKey = 0;
    bool operator==(const TabPauseIntent&) const = default;
};
// Safari or Chrome: the page's answer whether the pause of `token` recorded anything.
struct TabPauseCheckIntent {
    BrowserVocabulary::Kind browser;
    std::string token;
    std::int64_t windowID = 0;
    std::int64_t tabKey = 0;
    bool operator==(const TabPauseCheckIntent&) const = default;
};
// Safari or Chrome: the resume of `token`, first in the paused tab when it is known, then by
// searching every tab from `startOffset` while the tabs still match `storedOrder` (an empty
// order and a missing one are alike). Answers "pending", "done", "missing", "error" or
// "budget|<tabs covered>|<tab snapshot>".
struct TabResumeIntent {
    BrowserVocabulary::Kind browser;
    std::string token;
    std::optional<std::int64_t> windowID;
    std::optional<std::int64_t> tabKey;
    std::int64_t startOffset = 0;
    std::string storedOrder;
    bool operator==(const TabResumeIntent&) const = default;
};
// Safari or Chrome: whether the front tab runs JavaScript sent from scripts ("2" when it does).
struct TabJavaScriptCheckIntent {
    BrowserVocabulary::Kind browser;
    bool operator==(const TabJavaScriptCheckIntent&) const = default;
};
// Shortcuts Events: run the user's Shortcut `name`. The lock Shortcut is sent bare; a departure
// Shortcut comes inside a time-out block of its own, whose seconds are `innerTimeout`.
struct ShortcutRunIntent {
    std::string name;
    std::optional<int> innerTimeout;
    bool operator==(const ShortcutRunIntent&) const = default;
};
// Shortcuts Events: "true" when a Shortcut named `name` exists, else "false".
struct ShortcutExistsIntent {
    std::string name;
    bool operator==(const ShortcutExistsIntent&) const = default;
};
// System Events: type the lock-screen key combination.
struct LockKeystrokeIntent {
    bool operator==(const LockKeystrokeIntent&) const = default;
};

using AutomationIntent =
    std::variant<PlayerStateIntent, PlayerPauseIntent, PlayerGuardedPlayIntent, TabIdentifyIntent,
                 TabPauseIntent, TabPauseCheckIntent, TabResumeIntent, TabJavaScriptCheckIntent,
                 ShortcutRunIntent, ShortcutExistsIntent, LockKeystrokeIntent>;

// One script on its way to the lanes: the text a script runtime runs, and the intent it was
// rendered from. A text that no intent stands for (a permission probe, a test's own script)
// carries none; desktops that answer intents refuse it.
struct AutomationScript {
    std::string text;
    std::optional<AutomationIntent> intent;

    AutomationScript() = default;
    // A text without an intent; implicit, so that a script's text can stand where a script
    // goes.
    AutomationScript(std::string source) : text(std::move(source)) {}
    AutomationScript(const char* source) : text(source) {}
    AutomationScript(std::string_view source) : text(source) {}
    AutomationScript(std::string source, AutomationIntent what)
        : text(std::move(source)), intent(std::move(what)) {}
};

// The script that asks for `intent`, with the intent attached.
AutomationScript renderScript(AutomationIntent intent);

// The name of the application that the intent addresses ("Music", "Safari", "Google Chrome",
// "Shortcuts Events", "System Events").
std::string intentApplication(const AutomationIntent& intent);

// The guarded resume's rule, shared by every desktop that resumes a player: nothing plays
// unless the same track is still current, still paused, and (where the player reports a
// position) within `tolerance` of where it was paused: half a second, unless the player's
// positions are coarser (resumePositionTolerance).
inline constexpr double kResumePositionTolerance = 0.5;
bool resumeGuardHolds(std::string_view pausedTrack, double pausedPosition,
                      std::string_view currentTrack, std::string_view currentState,
                      std::optional<double> currentPosition,
                      double tolerance = kResumePositionTolerance);

// Whether the positions a player gave around one pause show it reports whole seconds only:
// every one a whole number, and not all the same (a player standing still on a whole second
// tells nothing, and is held to the exact rule).
bool positionsInWholeSeconds(const std::vector<double>& positions);
// How far a paused player may seem to have moved before a resume counts it as moved: half a
// second for a player that reports its position exactly; for one that reports whole seconds,
// a whole second plus the time its pause took to settle (`pauseSeconds`), since the position
// read while the pause was under way was an estimate.
double resumePositionTolerance(bool wholeSeconds, double pauseSeconds);

}  // namespace sentrel
