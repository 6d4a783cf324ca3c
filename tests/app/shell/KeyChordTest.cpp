#include <gtest/gtest.h>

#include <map>

#include "app/shell/X11GlobalShortcuts.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingLogSink.hpp"

namespace sentrel {
namespace {

TEST(KeyChordTest, CombinationTextsBecomeKeysymsAndCoreModifiers) {
    struct Case {
        const char* text;
        std::optional<KeyChord> chord;
    };
    const Case cases[] = {
        {"Ctrl+Alt+D", KeyChord{'d', 4 | 8}},
        {"Shift+Meta+5", KeyChord{'5', 1 | 64}},
        {"Ctrl+,", KeyChord{',', 4}},
        {"Alt+F5", KeyChord{0xffc2, 8}},
        {"Ctrl+Shift+Space", KeyChord{' ', 4 | 1}},
        {"Ctrl+Left", KeyChord{0xff51, 4}},
        {"Meta+Esc", KeyChord{0xff1b, 64}},
        {"Ctrl+Alt+D, Ctrl+X", KeyChord{'d', 4 | 8}},  // the first chord only
        {"", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+VolumeUp", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keyChordFromText(QString::fromUtf8(c.text)), c.chord);
    }
}

TEST(KeyChordTest, WithoutAnX11ConnectionCombinationsAreKeptButNothingIsGrabbed) {
    sim::InMemoryKeyValueStore defaults;
    sim::RecordingLogSink log;
    X11GlobalShortcuts shortcuts(defaults, log);
    EXPECT_FALSE(shortcuts.isConnected());  // offscreen
    EXPECT_FALSE(shortcuts.combination(kToggleDetectionShortcut));
    shortcuts.onKeyUp(kToggleDetectionShortcut, [] {});
    shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D");
    EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), "Ctrl+Alt+D");
    EXPECT_EQ(std::get<std::string>(defaults.contents().at("Shortcut toggleDetection")),
              "Ctrl+Alt+D");
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    shortcuts.setCombination(kToggleDetectionShortcut, std::nullopt);
    EXPECT_FALSE(shortcuts.combination(kToggleDetectionShortcut));
    EXPECT_TRUE(defaults.contents().empty());
}

}  // namespace
}  // namespace sentrel
