#pragma once

#include <array>
#include <string_view>

namespace sentrel::linux_platform {

// The screen lockers Sentrel knows, in the order in which they are asked: the one table for
// locking the screen (LinuxScriptHost) and for reading whether it is locked (DbusSessionLock):
// the lockers of the session bus, then xscreensaver on X, then logind.
//
// Each locker of the session bus owns a well-known name that is also its interface, serves one
// object, and has
// - Lock: locks the screen. Several reply only once the lock is shown (GNOME Shell, KDE,
//   Cinnamon), which can take seconds while the screen fades, and mate-screensaver (1.26)
//   never replies at all;
// - GetActive: whether the locker is showing now;
// - ActiveChanged(bool): sent when that changes.
// Cinnamon's Lock takes the message to show on the lock screen; the others take nothing.
struct ScreenLocker {
    std::string_view name;  // well-known bus name, also the interface
    std::string_view path;
    bool lockTakesMessage = false;
};

inline constexpr std::array<ScreenLocker, 4> kScreenLockers = {{
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", false},  // KDE and others
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", false},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver", false},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", true},
}};

// logind on the system bus, last: the login session's own object, which "auto" resolves to the
// caller's session (or the user's display session). Session.Lock asks whatever locker the
// desktop runs to lock (xscreensaver's systemd helper listens there too); the locker sets the
// session's LockedHint, and logind sends PropertiesChanged from the session's real path when
// it changes.
struct LogindSession {
    static constexpr std::string_view name = "org.freedesktop.login1";
    static constexpr std::string_view path = "/org/freedesktop/login1/session/auto";
    static constexpr std::string_view interface = "org.freedesktop.login1.Session";
    static constexpr std::string_view lockedHint = "LockedHint";
};

// xscreensaver, on X only and without a D-Bus interface of its own (its systemd helper holds
// the freedesktop name for Inhibit alone, and locks when logind's session sends Lock, but never
// sets LockedHint). It runs while one of the root window's children carries
// _SCREENSAVER_VERSION; the root's _SCREENSAVER_STATUS (32-bit INTEGER items) starts with the
// atom LOCK while the screen is locked, BLANK while it is only blanked, and 0 otherwise. The
// status stays behind when xscreensaver dies, so it counts only while xscreensaver runs.
// `xscreensaver-command -lock` locks, and exits with 0 when the daemon took the request.
struct XScreenSaver {
    static constexpr std::string_view versionProperty = "_SCREENSAVER_VERSION";
    static constexpr std::string_view statusProperty = "_SCREENSAVER_STATUS";
    static constexpr std::string_view lockedAtom = "LOCK";
    static constexpr std::string_view command = "xscreensaver-command";
};

}  // namespace sentrel::linux_platform
