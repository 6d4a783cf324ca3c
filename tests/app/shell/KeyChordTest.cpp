#include <gtest/gtest.h>

#include <map>

#include "app/shell/X11GlobalShortcuts.hpp"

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
    struct Store final : KeyValueStore {
        std::optional<StoredValue> object(std::string_view key) const override {
            auto found = values.find(std::string(key));
            return found == values.end() ? std::nullopt : std::optional(found->second);
        }
        void set(std::string_view key, StoredValue value) override {
            values[std::string(key)] = std::move(value);
        }
        void remove(std::string_view key) override { values.erase(std::string(key)); }
        std::map<std::string, StoredValue> values;
    } defaults;
    struct NoLog final : LogSink {
        void systemLog(const std::string&) override {}
        void standardOutput(const std::string&) override {}
    } log;
    X11GlobalShortcuts shortcuts(defaults, log);
    EXPECT_FALSE(shortcuts.isConnected());  // offscreen
    EXPECT_FALSE(shortcuts.combination(kToggleDetectionShortcut));
    shortcuts.onKeyUp(kToggleDetectionShortcut, [] {});
    shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D");
    EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), "Ctrl+Alt+D");
    EXPECT_EQ(std::get<std::string>(defaults.values.at("Shortcut toggleDetection")), "Ctrl+Alt+D");
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    shortcuts.setCombination(kToggleDetectionShortcut, std::nullopt);
    EXPECT_FALSE(shortcuts.combination(kToggleDetectionShortcut));
    EXPECT_TRUE(defaults.values.empty());
}

}  // namespace
}  // namespace sentrel
