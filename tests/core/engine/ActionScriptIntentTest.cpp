// The action engine's own scripts as the shared decoder reads them, for the simulated desktop's
// Shortcuts Events, System Events and browser readiness answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/ScriptIntent.hpp"

namespace sentrel {
namespace {

using Kind = BrowserVocabulary::Kind;

struct Case {
    const char* name;
    std::string script;
    ScriptIntent intent;
    const char* application;
};

std::vector<Case> cases() {
    return {
        {"lock Shortcut", std::string(ActionScripts::lockShortcut),
         ShortcutRunIntent{"Sentrel Lock", std::nullopt}, "Shortcuts Events"},
        {"lock Shortcut check", std::string(ActionScripts::lockShortcutCheck),
         ShortcutExistsIntent{"Sentrel Lock"}, "Shortcuts Events"},
        {"keyboard lock", std::string(ActionScripts::keyboardLock), LockKeystrokeIntent{},
         "System Events"},
        {"Safari readiness", std::string(ActionScripts::safariReadinessCheck),
         TabJavaScriptCheckIntent{Kind::safari}, "Safari"},
        {"Chrome readiness", std::string(ActionScripts::chromeReadinessCheck),
         TabJavaScriptCheckIntent{Kind::chrome}, "Google Chrome"},
        {"departure Shortcut", ActionScripts::departureShortcut("Focus"),
         ShortcutRunIntent{"Focus", 3}, "Shortcuts Events"},
        {"departure Shortcut, quotes and a trailing backslash",
         ActionScripts::departureShortcut("Focus \"Deep\" \\"),
         ShortcutRunIntent{"Focus \"Deep\" \\", 3}, "Shortcuts Events"},
        {"departure Shortcut, a name that looks like the block's end",
         ActionScripts::departureShortcut("x\"\nend timeout\nend timeout"),
         ShortcutRunIntent{"x\"\nend timeout\nend timeout", 3}, "Shortcuts Events"},
    };
}

TEST(ActionScriptIntentTest, DecodesTheEnginesScripts) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeScript(c.script);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.intent);
        EXPECT_EQ(intentApplication(*decoded), c.application);
    }
}

TEST(ActionScriptIntentTest, RefusesDriftAndScriptsTheEngineNeverSends) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t at : {std::size_t{0}, std::size_t{20}, c.script.size() - 1}) {
            std::string drifted = c.script;
            drifted[at] = drifted[at] == 'x' ? 'y' : 'x';
            EXPECT_FALSE(decodeScript(drifted)) << "changed at " << at;
        }
        EXPECT_FALSE(decodeScript(c.script + "\n"));
        for (std::size_t length = 0; length < c.script.size(); ++length)
            EXPECT_FALSE(decodeScript(std::string_view(c.script).substr(0, length)));
    }
    // Only the lock Shortcut goes out bare, and only its existence is asked.
    EXPECT_FALSE(decodeScript("tell application \"Shortcuts Events\" to run shortcut \"Focus\""));
    EXPECT_FALSE(decodeScript(
        "tell application \"Shortcuts Events\" to return (exists shortcut \"Focus\") as text"));
    // A departure Shortcut with another limit, another indent or the lock Shortcut's bare form
    // inside a block.
    EXPECT_FALSE(
        decodeScript("with timeout of 5 seconds\n    tell application \"Shortcuts "
                     "Events\" to run shortcut \"Focus\"\nend timeout"));
    EXPECT_FALSE(
        decodeScript("with timeout of 3 seconds\ntell application \"Shortcuts "
                     "Events\" to run shortcut \"Focus\"\nend timeout"));
    // A name whose quote was not escaped.
    EXPECT_FALSE(
        decodeScript("with timeout of 3 seconds\n    tell application \"Shortcuts "
                     "Events\" to run shortcut \"a\"b\"\nend timeout"));
    EXPECT_FALSE(
        decodeScript("tell application \"System Events\" to keystroke \"w\" using {control down, "
                     "command down}"));
}

}  // namespace
}  // namespace sentrel
