#include "core/actions/ScriptIntent.hpp"

#include <gtest/gtest.h>

#include "core/actions/PlayerScripts.hpp"

namespace sentrel {
namespace {

using Kind = BrowserVocabulary::Kind;
const std::string kToken = "sentrel_E621E1F8C36C495A93FC0C247A3E6E5F";

struct Case {
    const char* name;
    std::string script;
    ScriptIntent intent;
    const char* application;
};

std::vector<Case> cases() {
    const auto& safari = BrowserVocabulary::safari();
    const auto& chrome = BrowserVocabulary::chrome();
    return {
        {"state", playerStateScript("Music"), PlayerStateIntent{"Music"}, "Music"},
        {"pause", playerPauseScript("Spotify"), PlayerPauseIntent{"Spotify"}, "Spotify"},
        {"guarded", playerGuardedResumeScript("Music", "4711", 12.5),
         PlayerGuardedPlayIntent{"Music", "4711", 12.5}, "Music"},
        {"guarded, escaped id", playerGuardedResumeScript("Spotify", "a\"b\\c\" then play", 0.1),
         PlayerGuardedPlayIntent{"Spotify", "a\"b\\c\" then play", 0.1}, "Spotify"},
        {"identify", browserIdentificationScript(chrome), TabIdentifyIntent{Kind::chrome},
         "Google Chrome"},
        {"targeted pause", browserTargetedPauseScript(safari, kToken, 4711, 3),
         TabPauseIntent{Kind::safari, kToken, 4711, 3}, "Safari"},
        {"targeted pause, negative window id",
         browserTargetedPauseScript(chrome, kToken, -88, 1501),
         TabPauseIntent{Kind::chrome, kToken, -88, 1501}, "Google Chrome"},
        {"verification", browserVerificationScript(chrome, kToken, 88, 1501),
         TabPauseCheckIntent{Kind::chrome, kToken, 88, 1501}, "Google Chrome"},
        {"resume with the paused tab",
         browserResumeScript(safari, kToken, 4711, 3, 0, std::nullopt),
         TabResumeIntent{Kind::safari, kToken, 4711, 3, 0, ""}, "Safari"},
        {"resume continuing a search",
         browserResumeScript(chrome, kToken, std::nullopt, std::nullopt, 12,
                             std::string("88:1:\"x\\|")),
         TabResumeIntent{Kind::chrome, kToken, std::nullopt, std::nullopt, 12, "88:1:\"x\\|"},
         "Google Chrome"},
    };
}

TEST(ScriptIntentTest, DecodesEveryScriptOfTheSystem) {
    for (const auto& c : cases()) {
        const auto decoded = decodeScript(c.script);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, c.intent) << c.name;
        EXPECT_EQ(intentApplication(*decoded), c.application) << c.name;
    }
}

// The decoder accepts the system's texts byte for byte, so any drift in a template shows up as
// an unknown script instead of being answered as if nothing had changed.
TEST(ScriptIntentTest, RefusesAnyTextThatIsNotExactlyOneOfTheSystemsScripts) {
    for (const auto& c : cases()) {
        for (std::size_t at : {std::size_t{0}, c.script.size() / 2, c.script.size() - 1}) {
            std::string drifted = c.script;
            drifted[at] = drifted[at] == 'x' ? 'y' : 'x';
            EXPECT_FALSE(decodeScript(drifted)) << c.name << " changed at " << at;
        }
        EXPECT_FALSE(decodeScript(c.script + "\n")) << c.name;
    }
    EXPECT_FALSE(decodeScript(""));
    EXPECT_FALSE(decodeScript("tell application \"Finder\" to quit"));
    // The system sends only its lock Shortcut bare; any other Shortcut comes in its own block.
    EXPECT_FALSE(decodeScript("tell application \"Shortcuts Events\" to run shortcut \"Focus\""));
    EXPECT_FALSE(decodeScript(playerStateScript("iTunes")));
}

TEST(ScriptIntentTest, CutOffScriptsAreRefusedQuietly) {
    for (const auto& c : cases()) {
        for (std::size_t length = 0; length < c.script.size(); length += length < 64 ? 1 : 7) {
            EXPECT_FALSE(decodeScript(std::string_view(c.script).substr(0, length)))
                << c.name << " cut at " << length;
        }
    }
}

TEST(ScriptIntentTest, UnwrapsTheTimeOutBlock) {
    const auto block = unwrapTimeoutBlock("with timeout of 3 seconds\nbody\nline\nend timeout");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->seconds, 3);
    EXPECT_EQ(block->body, "body\nline");
    EXPECT_EQ(unwrapTimeoutBlock("with timeout of 10 seconds\n\nend timeout")->body, "");
    EXPECT_FALSE(unwrapTimeoutBlock("with timeout of x seconds\nbody\nend timeout"));
    EXPECT_FALSE(unwrapTimeoutBlock("with timeout of 3 seconds\nbody"));
    EXPECT_FALSE(unwrapTimeoutBlock("body\nend timeout"));
    EXPECT_FALSE(unwrapTimeoutBlock("with timeout of 99999999999 seconds\nbody\nend timeout"));
}

}  // namespace
}  // namespace sentrel
