// Every intent the system sends renders to the script text pinned by the golden tests, carries
// itself along for the desktops that answer intents, and names the application it addresses.
// The guarded resume's rule is the one every such desktop applies.

#include "core/actions/AutomationIntent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/PlayerScripts.hpp"

namespace sentrel {
namespace {

using Kind = BrowserVocabulary::Kind;
const std::string kToken = "sentrel_E621E1F8C36C495A93FC0C247A3E6E5F";

struct Case {
    const char* name;
    AutomationIntent intent;
    std::string text;
    const char* application;
};

std::vector<Case> cases() {
    const auto& safari = BrowserVocabulary::safari();
    const auto& chrome = BrowserVocabulary::chrome();
    return {
        {"state", PlayerStateIntent{"Music"}, playerStateScript("Music"), "Music"},
        {"pause", PlayerPauseIntent{"Spotify"}, playerPauseScript("Spotify"), "Spotify"},
        {"guarded, escaped id", PlayerGuardedPlayIntent{"Spotify", "a\"b\\c\" then play", 0.1},
         playerGuardedResumeScript("Spotify", "a\"b\\c\" then play", 0.1), "Spotify"},
        {"identify", TabIdentifyIntent{Kind::chrome}, browserIdentificationScript(chrome),
         "Google Chrome"},
        {"targeted pause", TabPauseIntent{Kind::safari, kToken, 4711, 3},
         browserTargetedPauseScript(safari, kToken, 4711, 3), "Safari"},
        {"verification", TabPauseCheckIntent{Kind::chrome, kToken, -88, 1501},
         browserVerificationScript(chrome, kToken, -88, 1501), "Google Chrome"},
        {"resume with the paused tab", TabResumeIntent{Kind::safari, kToken, 4711, 3, 0, ""},
         browserResumeScript(safari, kToken, 4711, 3, 0, std::nullopt), "Safari"},
        {"resume continuing a search",
         TabResumeIntent{Kind::chrome, kToken, std::nullopt, std::nullopt, 12, "88:1:\"x\\|"},
         browserResumeScript(chrome, kToken, std::nullopt, std::nullopt, 12,
                             std::string("88:1:\"x\\|")),
         "Google Chrome"},
        {"Safari readiness", TabJavaScriptCheckIntent{Kind::safari},
         std::string(ActionScripts::safariReadinessCheck), "Safari"},
        {"Chrome readiness", TabJavaScriptCheckIntent{Kind::chrome},
         std::string(ActionScripts::chromeReadinessCheck), "Google Chrome"},
        {"lock Shortcut", ShortcutRunIntent{"Sentrel Lock", std::nullopt},
         std::string(ActionScripts::lockShortcut), "Shortcuts Events"},
        {"lock Shortcut check", ShortcutExistsIntent{"Sentrel Lock"},
         std::string(ActionScripts::lockShortcutCheck), "Shortcuts Events"},
        {"departure Shortcut with quotes and a trailing backslash",
         ShortcutRunIntent{"Focus \"Deep\" \\", 3},
         ActionScripts::departureShortcut("Focus \"Deep\" \\"), "Shortcuts Events"},
        // Even a departure Shortcut named like the lock one keeps its own block.
        {"departure Shortcut named like the lock", ShortcutRunIntent{"Sentrel Lock", 3},
         ActionScripts::departureShortcut("Sentrel Lock"), "Shortcuts Events"},
        {"keyboard lock", LockKeystrokeIntent{}, std::string(ActionScripts::keyboardLock),
         "System Events"},
    };
}

TEST(AutomationIntentTest, EachIntentRendersItsScriptAndTravelsWithIt) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const AutomationScript script = renderScript(c.intent);
        EXPECT_EQ(script.text, c.text);
        ASSERT_TRUE(script.intent);
        EXPECT_EQ(*script.intent, c.intent);
        EXPECT_EQ(intentApplication(c.intent), c.application);
    }
    // A bare text carries no intent, so no desktop answers it as one of the system's scripts.
    EXPECT_FALSE(AutomationScript(std::string(ActionScripts::keyboardLock)).intent);
}

TEST(AutomationIntentTest, TheGuardedResumeRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Paused at 10 s on track t1; a row names what is reported now.
    struct Row {
        const char* name;
        const char* track = "t1";
        const char* state = "paused";
        std::optional<double> position = 10.0;
        double pausedAt = 10.0;
        bool holds = false;
    };
    const Row rows[] = {
        {.name = "unchanged", .holds = true},
        {.name = "moved a little", .position = 10.49, .holds = true},
        {.name = "moved back a little", .position = 9.51, .holds = true},
        {.name = "moved half a second", .position = 10.5},
        {.name = "moved back half a second", .position = 9.5},
        {.name = "another track", .track = "t2"},
        {.name = "playing again", .state = "playing"},
        {.name = "stopped", .state = "stopped"},
        {.name = "no position reported", .position = std::nullopt, .holds = true},
        {.name = "no position reported, another track", .track = "t2", .position = std::nullopt},
        {.name = "unreadable position now", .position = nan},
        {.name = "unreadable position then", .pausedAt = nan},
        {.name = "infinite position", .position = std::numeric_limits<double>::infinity()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(resumeGuardHolds("t1", row.pausedAt, row.track, row.state, row.position),
                  row.holds)
            << row.name;
    }
}

// A player that reports whole seconds (and took a while to settle into its pause) is held to a
// whole second plus that while; one that reports exact positions stays at half a second.
TEST(AutomationIntentTest, ThePositionToleranceFollowsThePlayersPrecision) {
    struct Row {
        const char* name;
        std::vector<double> positions;  // read around the pause: before, then settled
        double pauseSeconds;
        double now;  // the position on return, paused at the settled one
        bool holds;
    };
    const Row rows[] = {
        {"whole seconds, estimate above the settled position", {14, 12}, 0.3, 12, true},
        {"whole seconds, a second of rounding on return", {14, 12}, 0.3, 13, true},
        {"whole seconds, a second plus the settling", {14, 12}, 0.3, 13.3, false},
        {"whole seconds, two seconds moved", {14, 12}, 0.3, 14, false},
        {"exact positions", {14.25, 12.5}, 0.3, 13.0, false},
        {"exact positions, a little moved", {14.25, 12.5}, 0.3, 12.9, true},
        // One whole number, or the same one twice, proves nothing about the player.
        {"standing on a whole second", {20, 20}, 0.3, 21, false},
        {"a single reading", {12}, 0.3, 12.6, false},
        {"whole seconds, a negative settling time counts as none", {14, 12}, -5, 12.9, true},
    };
    for (const auto& row : rows) {
        const double tolerance =
            resumePositionTolerance(positionsInWholeSeconds(row.positions), row.pauseSeconds);
        EXPECT_EQ(resumeGuardHolds("t1", row.positions.back(), "t1", "paused", row.now, tolerance),
                  row.holds)
            << row.name;
    }
}

}  // namespace
}  // namespace sentrel
