#include "platform/linux/desktop/ApplicationIdentities.hpp"

#include <gtest/gtest.h>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::TemporaryFolder;
using testing::writeText;

TEST(ApplicationIdentitiesTest, WindowsReportTheIdentitiesTheSystemKeysOn) {
    TemporaryFolder folder;
    const auto apps = folder.path() / "applications";
    std::filesystem::create_directories(apps);
    const auto add = [&](const std::string& id, const std::string& keys) {
        writeText(apps / (id + ".desktop"), "[Desktop Entry]\nType=Application\n" + keys);
    };
    add("thunderbird", "StartupWMClass=thunderbird\n");
    add("io.mpv.Mpv", "StartupWMClass=mpv\n");
    add("org.gnome.Rhythmbox3", "StartupWMClass=Rhythmbox\n");
    add("com.spotify.Client", "StartupWMClass=Spotify\n");
    DesktopEntryIndex index({apps});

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

}  // namespace
}  // namespace sentrel::linux_platform
