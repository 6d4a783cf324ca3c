#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/actions/BrowserScripts.hpp"

namespace sentrel {

// The system's own script texts, decoded into what they ask of the target application. A
// desktop that cannot run the texts themselves (the simulated desktop, a bridge to another
// platform's media and session interfaces) answers the intent instead, as the application
// would answer the script. The decoder accepts exactly the texts the system builds, byte for
// byte: every candidate is built again from the decoded values and compared with the text.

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
// Music or Spotify: play only when `trackID` is still current, paused, and within half a
// second of `position`; "ok" after playing, else "changed".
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
// searching every tab from `startOffset` while the tabs still match `storedOrder`.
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
// System Events: type the lock-screen key combination, Control-Command-Q.
struct LockKeystrokeIntent {
    bool operator==(const LockKeystrokeIntent&) const = default;
};

using ScriptIntent =
    std::variant<PlayerStateIntent, PlayerPauseIntent, PlayerGuardedPlayIntent, TabIdentifyIntent,
                 TabPauseIntent, TabPauseCheckIntent, TabResumeIntent, TabJavaScriptCheckIntent,
                 ShortcutRunIntent, ShortcutExistsIntent, LockKeystrokeIntent>;

// The script inside the time-out block that wraps every script before it runs:
// "with timeout of <seconds> seconds\n" + body + "\nend timeout".
struct TimeoutBlock {
    int seconds = 0;
    std::string body;
};
std::optional<TimeoutBlock> unwrapTimeoutBlock(std::string_view wrapped);

// The intent of one of the system's scripts (the caller's text, without the time-out block);
// none for any other text.
std::optional<ScriptIntent> decodeScript(std::string_view script);

// The name of the application that the intent addresses ("Music", "Safari", "Google Chrome",
// "Shortcuts Events", "System Events").
std::string intentApplication(const ScriptIntent& intent);

}  // namespace sentrel
