#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/DesktopEntryIndex.hpp"

namespace sentrel::linux_platform {

// Application identities on a Linux desktop. The system keys its players, browsers, rules and
// permission targets by its own identifiers (ActionScripts), so the applications that play
// those roles here report those identifiers:
//
//   identity              Linux applications (desktop-file ids, WM_CLASS names)
//   "com.google.Chrome"   google-chrome (-stable, -beta, -unstable), chromium, chromium-browser
//                         and their Flatpak ids com.google.Chrome, org.chromium.Chromium
//   "com.spotify.client"  spotify, Flatpak com.spotify.Client
//   "com.apple.Music"     Rhythmbox (org.gnome.Rhythmbox3, rhythmbox), the desktop's music
//                         player on Debian, which also speaks MPRIS
//
// Firefox takes the system's own browser identifier. Every other application reports its
// desktop-file id, or its WM_CLASS class when it has no desktop entry, unchanged: other media
// players (VLC, mpv, Audacious, ...) keep their own identities, under which per-app rules apply
// to them and the music-player role reaches their MPRIS players (playerBelongsTo).

// What a window tells about its application.
struct WindowFacts {
    std::string instance;     // WM_CLASS instance name ("google-chrome", "Navigator")
    std::string windowClass;  // WM_CLASS class name ("Google-chrome", "firefox-esr")
    std::string processName;  // the name of the _NET_WM_PID process, "" when unknown
};

// The identity the known-application table gives a desktop-file id or WM_CLASS name (compared
// without regard to case); "" when the table does not know it.
std::string knownIdentity(std::string_view name);

// The identity of the application that owns a window: the table's identity for the window's
// desktop entry, its WM_CLASS names or its process name; else the desktop-file id; else the
// class, the instance or the process name as they are. "" when the window tells nothing.
std::string applicationIdentity(const WindowFacts& window, DesktopEntryIndex& index);

// What the session bus tells about one MPRIS player.
struct PlayerFacts {
    std::string busName;  // "org.mpris.MediaPlayer2.vlc", "org.mpris.MediaPlayer2.mpv.instance4711"
    std::string desktopEntry;  // its DesktopEntry property ("vlc", "org.kde.elisa"), "" when none
    std::string processName;   // the command name of the process that owns it, "" when unknown
};

// Whether the player belongs to the application of `identity`, going by the name after the MPRIS
// prefix (its first label), the player's desktop entry and its process's name, whichever it
// gives. A known identity takes the players whose names the table gives it (Rhythmbox's for
// "com.apple.Music"); any other identity the players named as it is, or as its last dotted part
// ("org.videolan.VLC" takes "vlc", "org.gnome.Lollypop" takes "Lollypop"), without regard to
// case. A desktop entry counts with or without its ".desktop".
bool playerBelongsTo(std::string_view identity, const PlayerFacts& player);

// The desktop-file ids that may open an identity, to try in order: the table's ids for a known
// identity, else the identity itself.
std::vector<std::string> desktopIdsForIdentity(std::string_view identity);

}  // namespace sentrel::linux_platform
