#pragma once

#include <string>
#include <string_view>

namespace sentrel {

// The script texts the action engine sends to other applications, and the bundle identifiers
// and app words that go with them. The texts are an external interface: the scriptable
// applications (and the simulated desktop) recognise them character for character.
struct ActionScripts {
    static constexpr std::string_view shortcutsEventsBundleID = "com.apple.shortcuts.events";
    static constexpr std::string_view systemEventsBundleID = "com.apple.systemevents";
    static constexpr std::string_view safariBundleID = "com.apple.Safari";
    static constexpr std::string_view chromeBundleID = "com.google.Chrome";
    static constexpr std::string_view musicBundleID = "com.apple.Music";
    static constexpr std::string_view spotifyBundleID = "com.spotify.client";

    // The user's Shortcut that locks the screen.
    static constexpr std::string_view lockShortcutName = "Sentrel Lock";
    // The seconds of the departure Shortcut's own time-out block.
    static constexpr int departureShortcutInnerTimeout = 3;

    // Each text stands whole on one line, as the applications receive it.
    // clang-format off
    // The user's own Shortcut that locks the screen, run through "Shortcuts Events".
    static constexpr std::string_view lockShortcut = "tell application \"Shortcuts Events\" to run shortcut \"Sentrel Lock\"";
    // The lock-screen key combination Control-Command-Q, typed through "System Events".
    static constexpr std::string_view keyboardLock = "tell application \"System Events\" to keystroke \"q\" using {control down, command down}";
    // Whether the lock Shortcut exists ("true" or "false").
    static constexpr std::string_view lockShortcutCheck = "tell application \"Shortcuts Events\" to return (exists shortcut \"Sentrel Lock\") as text";
    // Whether the front tab runs JavaScript from scripts ("2").
    static constexpr std::string_view safariReadinessCheck = "tell application \"Safari\" to do JavaScript \"String(1+1)\" in current tab of front window";
    static constexpr std::string_view chromeReadinessCheck = "tell application \"Google Chrome\" to execute active tab of front window javascript \"String(1+1)\"";
    // clang-format on
    static constexpr std::string_view askPermissionProbePrefix = "SENTREL_PERMISSION_PROBE|ask|";

    // `text` made safe inside an AppleScript string literal: every backslash doubled, then a
    // backslash put before every double quote.
    static std::string escaped(std::string_view text);
    // Runs the user's departure Shortcut `name` (escaped here) with its own 3-second limit.
    static std::string departureShortcut(std::string_view name);
    // The JavaScript readiness check of the browser: Safari's for "com.apple.Safari", Chrome's
    // for any other identifier.
    static std::string_view readinessCheck(std::string_view bundleID);
    // The automation consent probe that may ask the user about `bundleID`.
    static std::string askPermissionProbe(std::string_view bundleID);
    // The word failure messages use for an application; an unknown identifier is its own word.
    static std::string appWord(std::string_view bundleID);
};

}  // namespace sentrel
