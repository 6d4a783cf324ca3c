#include "platform/linux/desktop/ApplicationIdentities.hpp"

#include <gtest/gtest.h>

#include "platform/linux/PrivateApplicationFolders.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::PrivateApplicationFolders;

TEST(ApplicationIdentitiesTest, WindowsReportTheIdentitiesTheSystemKeysOn) {
    PrivateApplicationFolders folders;
    const auto add = [&](const std::string& id, const std::string& keys) {
        PrivateApplicationFolders::add(folders.system(), id + ".desktop",
                                       "[Desktop Entry]\nType=Application\n" + keys);
    };
    add("thunderbird", "StartupWMClass=thunderbird\n");
    add("io.mpv.Mpv", "StartupWMClass=mpv\n");
    add("org.gnome.Rhythmbox3", "StartupWMClass=Rhythmbox\n");
    add("com.spotify.Client", "StartupWMClass=Spotify\n");
    DesktopEntryIndex index;

    struct Case {
        const char* name;
        WindowFacts window;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Chrome", {"google-chrome", "Google-chrome", "chrome"}, "com.google.Chrome"},
        {"Chrome beta", {"google-chrome-beta", "Google-chrome-beta", ""}, "com.google.Chrome"},
        {"Chromium with a profile",
         {"chromium (/home/ann/.config/chromium)", "Chromium", ""},
         "com.google.Chrome"},
        {"Firefox, the system's own browser",
         {"Navigator", "firefox-esr", "firefox-esr"},
         "com.apple.Safari"},
        {"Brave, a Chromium-based browser",
         {"brave-browser", "Brave-browser", ""},
         "com.google.Chrome"},
        {"Spotify through its Flatpak entry", {"spotify", "Spotify", ""}, "com.spotify.client"},
        {"Rhythmbox through its entry", {"rhythmbox", "Rhythmbox", ""}, "com.apple.Music"},
        {"a desktop entry by StartupWMClass", {"Mail", "thunderbird", ""}, "thunderbird"},
        {"an entry whose id differs from the class", {"mpv", "mpv", "mpv"}, "io.mpv.Mpv"},
        {"no entry: the class as it is", {"xterm", "XTerm", "xterm"}, "XTerm"},
        {"no class: the process name", {"", "", "spotify"}, "com.spotify.client"},
        {"no class, unknown process", {"", "", "foo-bar"}, "foo-bar"},
        {"nothing known", {"", "", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applicationIdentity(c.window, index), c.expected);
    }
}

TEST(ApplicationIdentitiesTest, KnownIdentitiesOpenThroughTheirLinuxEntries) {
    EXPECT_EQ(desktopIdsForIdentity("com.google.Chrome"),
              (std::vector<std::string>{"google-chrome", "com.google.Chrome", "chromium",
                                        "chromium-browser", "org.chromium.Chromium"}));
    EXPECT_EQ(desktopIdsForIdentity("com.spotify.client"),
              (std::vector<std::string>{"spotify", "com.spotify.Client"}));
    EXPECT_EQ(desktopIdsForIdentity("com.apple.Music"),
              (std::vector<std::string>{"org.gnome.Rhythmbox3", "rhythmbox"}));
    EXPECT_EQ(desktopIdsForIdentity("thunderbird"), (std::vector<std::string>{"thunderbird"}));
    // Identities are compared exactly, as the system compares them.
    EXPECT_EQ(desktopIdsForIdentity("com.google.chrome"),
              (std::vector<std::string>{"com.google.chrome"}));
    EXPECT_EQ(knownIdentity("com.apple.Safari"), "");
    EXPECT_EQ(knownIdentity("safari"), "");
}

// Which MPRIS players an application identity takes: its own, by whichever of bus name, desktop
// entry or process names it; never those of Music, Spotify or another application.
TEST(ApplicationIdentitiesTest, PlayersBelongToTheApplicationTheyName) {
    struct Case {
        const char* identity;
        PlayerFacts player;
        bool belongs;
    };
    const Case cases[] = {
        {"vlc", {"org.mpris.MediaPlayer2.vlc", "", ""}, true},
        {"org.videolan.VLC", {"org.mpris.MediaPlayer2.vlc", "", ""}, true},
        {"io.mpv.Mpv", {"org.mpris.MediaPlayer2.mpv.instance42", "", ""}, true},
        {"vlc", {"org.mpris.MediaPlayer2.instance7", "vlc.desktop", ""}, true},
        {"audacious", {"org.mpris.MediaPlayer2.instance5", "", "audacious"}, true},
        {"org.kde.elisa", {"org.mpris.MediaPlayer2.elisa", "org.kde.elisa", ""}, true},
        {"com.apple.Music", {"org.mpris.MediaPlayer2.rhythmbox", "", ""}, true},
        {"com.apple.Music", {"org.mpris.MediaPlayer2.instance3", "org.gnome.Rhythmbox3", ""}, true},
        {"com.spotify.client", {"org.mpris.MediaPlayer2.spotify", "", ""}, true},
        // Names that only look alike, or another application's player.
        {"mpv", {"org.mpris.MediaPlayer2.mpvfake", "", ""}, false},
        {"vlc", {"org.example.vlc", "", ""}, false},
        {"com.apple.Music", {"org.mpris.MediaPlayer2.spotify", "", ""}, false},
        {"com.apple.Music", {"org.mpris.MediaPlayer2.music", "", ""}, false},
        {"rhythmbox", {"org.mpris.MediaPlayer2.rhythmbox", "", ""}, false},
        {"thunderbird", {"org.mpris.MediaPlayer2.vlc", "vlc", "vlc"}, false},
        {"", {"org.mpris.MediaPlayer2.vlc", "", ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playerBelongsTo(c.identity, c.player), c.belongs)
            << c.identity << " / " << c.player.busName << " / " << c.player.desktopEntry << " / "
            << c.player.processName;
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
