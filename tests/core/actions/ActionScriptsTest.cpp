// Golden texts of the scripts the engine sends: the scriptable applications recognise them
// character for character, so any drift is a fault.

#include "core/actions/ActionScripts.hpp"

#include <gtest/gtest.h>

namespace sentrel {
namespace {

// The fixed scripts are compared in full. readinessCheck gives one browser identifier its own "do
// JavaScript" form, and every other identifier gets the other form.
TEST(ActionScriptsTest, LockShortcutAndReadinessScriptsAreExact) {
    EXPECT_EQ(ActionScripts::lockShortcut,
              R"x(tell application "Shortcuts Events" to run shortcut "Sentrel Lock")x");
    EXPECT_EQ(
        ActionScripts::keyboardLock,
        R"x(tell application "System Events" to keystroke "q" using {control down, command down})x");
    EXPECT_EQ(
        ActionScripts::lockShortcutCheck,
        R"x(tell application "Shortcuts Events" to return (exists shortcut "Sentrel Lock") as text)x");
    EXPECT_EQ(
        ActionScripts::readinessCheck("com.apple.Safari"),
        R"x(tell application "Safari" to do JavaScript "String(1+1)" in current tab of front window)x");
    EXPECT_EQ(
        ActionScripts::readinessCheck("com.google.Chrome"),
        R"x(tell application "Google Chrome" to execute active tab of front window javascript "String(1+1)")x");
    // Any identifier other than Safari's gets Chrome's script.
    EXPECT_EQ(ActionScripts::readinessCheck("org.example.Browser"),
              ActionScripts::readinessCheck("com.google.Chrome"));
    // The permission probe is not a script but a pipe-separated text of a marker, the word "ask"
    // and the identifier.
    EXPECT_EQ(ActionScripts::askPermissionProbe("com.apple.systemevents"),
              "SENTREL_PERMISSION_PROBE|ask|com.apple.systemevents");
}

TEST(ActionScriptsTest, DepartureShortcutIsThreeLinesWithTheNameEscaped) {
    // The name sits inside a three-line timeout wrapper. Its 3 s limit is the same figure the
    // engine gives the request.
    EXPECT_EQ(ActionScripts::departureShortcut("Focus"),
              "with timeout of 3 seconds\n"
              "    tell application \"Shortcuts Events\" to run shortcut \"Focus\"\n"
              "end timeout");
    // A backslash is doubled before quotes are escaped, so a trailing backslash cannot swallow
    // the closing quote.
    EXPECT_EQ(ActionScripts::departureShortcut(R"(Focus "Deep" \)"),
              "with timeout of 3 seconds\n"
              R"(    tell application "Shortcuts Events" to run shortcut "Focus \"Deep\" \\")"
              "\n"
              "end timeout");
}

TEST(ActionScriptsTest, EscapeTouchesOnlyBackslashesAndDoubleQuotes) {
    struct Case {
        const char* name;
        const char* escaped;
    };
    // Only backslashes and double quotes change, since only they can end or alter the quoted
    // string. Shell-looking text, single quotes, newlines and the empty name pass through as
    // given.
    const Case cases[] = {
        {R"(Away"; x)", R"(Away\"; x)"},
        {R"(a\)", R"(a\\)"},
        {R"(\")", R"(\\\")"},
        {"$(touch marker)", "$(touch marker)"},
        {"`id`", "`id`"},
        {"a'b", "a'b"},
        {"line\nfeed", "line\nfeed"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionScripts::escaped(c.name), c.escaped) << c.name;
}

// Known identifiers map to short words for failure sentences, and an unknown identifier is
// returned unchanged.
TEST(ActionScriptsTest, AppWordsForFailureMessages) {
    EXPECT_EQ(ActionScripts::appWord("com.apple.Safari"), "Safari");
    EXPECT_EQ(ActionScripts::appWord("com.google.Chrome"), "Chrome");
    EXPECT_EQ(ActionScripts::appWord("com.apple.Music"), "Music");
    EXPECT_EQ(ActionScripts::appWord("com.spotify.client"), "Spotify");
    EXPECT_EQ(ActionScripts::appWord("com.apple.systemevents"), "System Events");
    EXPECT_EQ(ActionScripts::appWord("com.apple.shortcuts.events"), "Shortcuts");
    EXPECT_EQ(ActionScripts::appWord("org.example.Other"), "org.example.Other");
}

}  // namespace
}  // namespace sentrel
