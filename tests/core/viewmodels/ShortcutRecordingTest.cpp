// The global shortcut recorder: which chords may be grabbed from the whole desktop, the
// combination text it reads and writes, and what it does with each answer of the registry.

#include <gtest/gtest.h>

#include "core/viewmodels/ShortcutRecording.hpp"
#include "platform/sim/ScriptedGlobalShortcuts.hpp"

namespace sentrel {
namespace {

TEST(ShortcutPolicyTest, OnlyChordsWithCtrlAltOrSuperOrAFunctionKeyMayBeGrabbed) {
    const std::pair<const char*, bool> table[] = {
        {"Ctrl+Alt+K", true},
        {"Ctrl+K", true},
        {"Alt+1", true},
        {"Meta+D", true},
        {"Ctrl+Shift+Space", true},
        {"F5", true},
        {"Shift+F12", true},
        {"F35", true},
        {"A", false},
        {"Space", false},
        {"Shift+A", false},
        {"Return", false},
        {"Esc", false},
        {"F0", false},
        {"F36", false},
        {"F", false},
        {"Shift+Tab", false},
    };
    for (const auto& [text, allowed] : table) {
        const auto chord = parseShortcutChord(text);
        ASSERT_TRUE(chord) << text;
        EXPECT_EQ(isAllowedGlobalChord(*chord), allowed) << text;
        EXPECT_EQ(isAllowedGlobalCombination(text), allowed) << text;
    }
}

TEST(ShortcutPolicyTest, OneChordIsReadFromACombinationTextAndWrittenBackTheSame) {
    const auto chord = parseShortcutChord("Ctrl+Alt+Shift+Meta+K");
    ASSERT_TRUE(chord);
    EXPECT_TRUE(chord->ctrl && chord->alt && chord->shift && chord->super);
    EXPECT_EQ(chord->key, "K");
    EXPECT_EQ(formatShortcutChord(*chord), "Ctrl+Alt+Shift+Meta+K");
    // Only the first of several chords counts.
    EXPECT_EQ(parseShortcutChord("Ctrl+K, Ctrl+L"), parseShortcutChord("Ctrl+K"));
    // The plus key itself.
    const auto plus = parseShortcutChord("Ctrl++");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->key, "+");
    EXPECT_TRUE(plus->ctrl);
    // No key, or a modifier nobody knows: no chord, and never allowed.
    for (const char* text : {"", " ", "Ctrl", "Ctrl+Alt", "Hyper+K", "ctrl+K"}) {
        EXPECT_EQ(parseShortcutChord(text), std::nullopt) << text;
        EXPECT_FALSE(isAllowedGlobalCombination(text)) << text;
    }
    EXPECT_EQ(displayCombination("Ctrl+Meta+F5"), "Ctrl+Super+F5");
}

class ShortcutRecorderTest : public ::testing::Test {
protected:
    ShortcutChord chord(const char* text) { return *parseShortcutChord(text); }
    std::optional<std::string> stored() const {
        return registry.combination(kToggleDetectionShortcut);
    }
    sim::ScriptedGlobalShortcuts registry;
    ShortcutRecorderModel recorder{registry, kToggleDetectionShortcut};
};

TEST_F(ShortcutRecorderTest, AnAllowedChordIsRecordedAndInForce) {
    EXPECT_EQ(recorder.combination(), std::nullopt);  // no default combination
    EXPECT_EQ(recorder.record(chord("Ctrl+Alt+K")), ShortcutRecorderModel::Outcome::active);
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    EXPECT_EQ(recorder.combination(), "Ctrl+Alt+K");
    EXPECT_EQ(recorder.message(), std::nullopt);
    recorder.clear();
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(recorder.message(), std::nullopt);
}

TEST_F(ShortcutRecorderTest, ABareKeyIsRefusedAndTheRegistryIsNotTouched) {
    recorder.record(chord("Ctrl+Alt+K"));
    const int writes = registry.setCount();
    for (const char* bare : {"A", "Space", "Shift+A"}) {
        EXPECT_EQ(recorder.record(chord(bare)), ShortcutRecorderModel::Outcome::refused) << bare;
        EXPECT_EQ(stored(), "Ctrl+Alt+K") << bare;
        ASSERT_TRUE(recorder.message()) << bare;
        EXPECT_NE(recorder.message()->find(bare), std::string::npos) << *recorder.message();
    }
    EXPECT_EQ(registry.setCount(), writes);
}

TEST_F(ShortcutRecorderTest, ACombinationHeldElsewhereLeavesThePreviousOneInForce) {
    recorder.record(chord("Ctrl+Alt+K"));
    registry.setGrabOutcome("Ctrl+Alt+T", ShortcutGrab::heldByAnotherApplication);
    EXPECT_EQ(recorder.record(chord("Ctrl+Alt+T")),
              ShortcutRecorderModel::Outcome::heldByAnotherApplication);
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    ASSERT_TRUE(recorder.message());
    EXPECT_NE(recorder.message()->find("Another app already uses Ctrl+Alt+T"), std::string::npos);

    // Without an earlier one, nothing stays recorded.
    recorder.clear();
    recorder.record(chord("Ctrl+Alt+T"));
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(ShortcutRecorderTest, AnUnavailableGrabKeepsTheCombinationAndSaysSo) {
    registry.setGrabOutcome("Meta+F5", ShortcutGrab::unavailable);
    EXPECT_EQ(recorder.record(chord("Meta+F5")), ShortcutRecorderModel::Outcome::unavailable);
    EXPECT_EQ(stored(), "Meta+F5");
    ASSERT_TRUE(recorder.message());
    EXPECT_NE(recorder.message()->find("Super+F5"), std::string::npos) << *recorder.message();
}

TEST_F(ShortcutRecorderTest, AHandEditedBareKeyIsNotShownAsTheShortcut) {
    registry.setCombination(kToggleDetectionShortcut, std::string("A"));
    EXPECT_EQ(recorder.combination(), std::nullopt);
}

}  // namespace
}  // namespace sentrel
