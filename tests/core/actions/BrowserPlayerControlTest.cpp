// Watch in browsers that offer their players rather than their tabs: what a pause sends its
// pause to, what it remembers, and when the resume may play, against simulated players.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/BrowserPlayerControl.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/SimBrowserPlayers.hpp"

namespace sentrel {
namespace {

using Browser = BrowserVocabulary::Kind;

// The three Chromium-family names are all published as Browser::chrome below, and the Firefox one
// as Browser::safari, so the tests group players by the kind given to publish, not by the name.
constexpr const char* kChromium = "org.mpris.MediaPlayer2.chromium.instance11";
constexpr const char* kChromium2 = "org.mpris.MediaPlayer2.chromium.instance12";
constexpr const char* kBrave = "org.mpris.MediaPlayer2.brave.instance13";
constexpr const char* kFirefox = "org.mpris.MediaPlayer2.firefox.instance_1_14";

// Builds a reading from a track, a playback state and a position; a nullopt track or position
// stands for a player that does not report one.
BrowserPlayerReading reading(std::optional<std::string> track, std::string state,
                             std::optional<double> position) {
    return BrowserPlayerReading{std::move(track), std::move(state), position};
}

// The guard, one case a row, against a player paused on "t1" at 12.5 s.
TEST(BrowserPlayerGuardTest, PlaysOnlyTheSameInstanceStillPausedOnItsTrackNearItsPosition) {
    // The pause's player pairs a name with the instance ":1.5"; a row with a different instance
    // now, such as ":1.9", stands for a browser that was started again.
    const BrowserPlayerId paused{kChromium, ":1.5"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row holds the remembered position and tolerance, the instance and reading found at the
    // resume, and whether the guard should let the player play.
    struct Row {
        const char* what;
        std::optional<double> pausedAt;
        double tolerance;
        std::string instanceNow;
        BrowserPlayerReading now;
        bool plays;
    };
    // Worked: at 12.5 with tolerance 0.5, the reading 12.9 is 0.4 away and plays, while 13.0 and
    // 12.0 are exactly 0.5 away and do not, so the bound is exclusive. A missing position on
    // either side lets the position pass, but NaN does not. With 12.0 and tolerance 1.4, the
    // reading 13.0 is 1.0 away and plays, and 14.0 is 2.0 away and does not.
    const Row rows[] = {
        {"as it was", 12.5, 0.5, ":1.5", reading("t1", "paused", 12.5), true},
        {"moved less than half a second", 12.5, 0.5, ":1.5", reading("t1", "paused", 12.9), true},
        {"moved half a second", 12.5, 0.5, ":1.5", reading("t1", "paused", 13.0), false},
        {"moved back half a second", 12.5, 0.5, ":1.5", reading("t1", "paused", 12.0), false},
        {"playing again", 12.5, 0.5, ":1.5", reading("t1", "playing", 12.5), false},
        {"stopped", 12.5, 0.5, ":1.5", reading("t1", "stopped", 12.5), false},
        {"another track", 12.5, 0.5, ":1.5", reading("t2", "paused", 12.5), false},
        {"no track now", 12.5, 0.5, ":1.5", reading(std::nullopt, "paused", 12.5), false},
        {"browser started again", 12.5, 0.5, ":1.9", reading("t1", "paused", 12.5), false},
        {"no position now", 12.5, 0.5, ":1.5", reading("t1", "paused", std::nullopt), true},
        {"no position at the pause", std::nullopt, 0.5, ":1.5", reading("t1", "paused", 99.0),
         true},
        {"unreadable position now", 12.5, 0.5, ":1.5", reading("t1", "paused", nan), false},
        {"whole seconds: within the wider tolerance", 12.0, 1.4, ":1.5",
         reading("t1", "paused", 13.0), true},
        {"whole seconds: beyond it", 12.0, 1.4, ":1.5", reading("t1", "paused", 14.0), false},
    };
    // Each row gets a fresh record, always on track "t1" and always named kChromium, so only the
    // instance, track, state and position can decide the verdict.
    for (const auto& row : rows) {
        const PausedBrowserPlayer record{paused, "t1", row.pausedAt, row.tolerance};
        // The row's description is streamed into the failure message, so a failing row names
        // itself.
        EXPECT_EQ(mayResumeBrowserPlayer(record, {kChromium, row.instanceNow}, row.now), row.plays)
            << row.what;
    }
}

// What a pause remembers of each player it paused, one case a row.
TEST(BrowserPlayerGuardTest, APauseRemembersWhereThePlayerSettled) {
    const BrowserPlayerId player{kFirefox, ":1.7"};
    // The before reading is taken just ahead of the pause, the settled one is the last reading
    // after it, and seconds is the time between them; the last three fields are what the record
    // must hold.
    struct Row {
        const char* what;
        BrowserPlayerReading before;
        BrowserPlayerReading settled;
        double seconds;
        std::string track;
        std::optional<double> position;
        double tolerance;
    };
    // Worked: settling 0.3 s later at 12.6 records 12.6, and a last reading still "playing"
    // records no position. A track gone after the pause falls back to the one before, and no track
    // at all gives "". Whole seconds moving from 12.0 to 13.0 over 0.4 s give a tolerance of 1.4,
    // a second plus the settling; standing still at 12.0 keeps the default 0.5.
    const Row rows[] = {
        {"settled at once", reading("t1", "playing", 12.3), reading("t1", "paused", 12.3), 0, "t1",
         12.3, 0.5},
        {"settled a moment later, where it stopped", reading("t1", "playing", 12.3),
         reading("t1", "paused", 12.6), 0.3, "t1", 12.6, 0.5},
        {"pause not shown by the last reading: no position", reading("t1", "playing", 12.3),
         reading("t1", "playing", 13.3), 1.0, "t1", std::nullopt, 0.5},
        {"no position reported", reading("t1", "playing", std::nullopt),
         reading("t1", "paused", std::nullopt), 0, "t1", std::nullopt, 0.5},
        {"track gone after the pause: the one before", reading("t1", "playing", 4.0),
         reading(std::nullopt, "paused", 4.0), 0, "t1", 4.0, 0.5},
        {"no track at all", reading(std::nullopt, "playing", 4.0),
         reading(std::nullopt, "paused", 4.0), 0, "", 4.0, 0.5},
        {"whole seconds: a second plus the settling", reading("t1", "playing", 12.0),
         reading("t1", "paused", 13.0), 0.4, "t1", 13.0, 1.4},
        {"whole seconds standing still tell nothing", reading("t1", "playing", 12.0),
         reading("t1", "paused", 12.0), 0.4, "t1", 12.0, 0.5},
    };
    // All of the pause's inputs go in one BrowserPlayerPause, and the record must keep the same
    // player id it was given.
    for (const auto& row : rows) {
        const auto remembered =
            rememberBrowserPause(BrowserPlayerPause{player, row.before, row.settled, row.seconds});
        EXPECT_EQ(remembered.player, player) << row.what;
        EXPECT_EQ(remembered.trackID, row.track) << row.what;
        EXPECT_EQ(remembered.position, row.position) << row.what;
        // The tolerance is compared to within a few ulps rather than exactly.
        EXPECT_DOUBLE_EQ(remembered.tolerance, row.tolerance) << row.what;
    }
    // Only a "playing" reading marks a player for pausing; "paused", "stopped" and an empty state
    // do not.
    EXPECT_TRUE(pausesBrowserPlayer(reading("t1", "playing", 1.0)));
    for (const char* state : {"paused", "stopped", ""})
        EXPECT_FALSE(pausesBrowserPlayer(reading("t1", state, 1.0))) << state;
}

// One virtual scheduler drives the simulated players' clock, and one control keeps its pauses
// across the calls of a test, so pausedBy and check see what earlier pauses recorded.
class BrowserPlayerControlTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    sim::SimBrowserPlayers players{scheduler};
    BrowserPlayerControl control;

    // Hands an intent to the control with the fixture's players; the ActiveProc is empty by
    // default, and the tests that give up halfway pass their own.
    ScriptOutcome answer(const AutomationIntent& intent,
                         const ScriptHost::ActiveProc& activeProc = {}) {
        return control.answer(intent, players, activeProc);
    }
    // Expects a text reply; when it is not text, the outcome's number, or 0 if it has none, is
    // printed to show which error came back.
    std::string text(const AutomationIntent& intent) {
        const ScriptOutcome outcome = answer(intent);
        EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text) << outcome.number.value_or(0);
        return outcome.text;
    }
    // Returns the pause's reply: in the tests below, "1|1" when a player was paused and "" when
    // none was.
    std::string pause(Browser browser, const std::string& token) {
        return text(TabPauseIntent{browser, token, 1, 1});
    }
    // The resume always names Browser::chrome, yet it resumes a pause made for Browser::safari
    // below, so the resume is found by its token.
    ScriptOutcome resume(const std::string& token) {
        return answer(TabResumeIntent{Browser::chrome, token, 1, 1, 0, ""});
    }
    // Replies "true" while a pause under the token is remembered and "false" otherwise.
    std::string check(const std::string& token) {
        return text(TabPauseCheckIntent{Browser::chrome, token, 1, 1});
    }
};

// Identify answers "1|1" even with no player at all; the JavaScript check gives "0" until a chrome
// player exists, then "2", and stays "0" for a browser with none. A PlayerStateIntent is not
// taken: answers() is false and answer returns automationNotHandled as its number.
TEST_F(BrowserPlayerControlTest, TheBrowsersPlayersStandForItsOneTab) {
    EXPECT_EQ(text(TabIdentifyIntent{Browser::chrome}), "1|1");
    EXPECT_EQ(text(TabJavaScriptCheckIntent{Browser::chrome}), "0");
    players.publish(kChromium, Browser::chrome, "t1", 0, false);
    EXPECT_EQ(text(TabJavaScriptCheckIntent{Browser::chrome}), "2");
    EXPECT_EQ(text(TabJavaScriptCheckIntent{Browser::safari}), "0");
    EXPECT_FALSE(BrowserPlayerControl::answers(PlayerStateIntent{"Music"}));
    EXPECT_EQ(answer(PlayerStateIntent{"Music"}).number, automationNotHandled);
}

// After a pause of a player playing "t1" at 10 s, what happened meanwhile decides the resume.
TEST_F(BrowserPlayerControlTest, TheResumePlaysOnlyWhatStayedAsItWasPaused) {
    // Between the pause and the resume, meanwhile acts on the paused player; reply is the text
    // expected, or nullopt for an error carrying code; played says whether one play went out; kept
    // says whether the pause outlives the resume.
    struct Row {
        const char* what;
        std::function<void(sim::SimBrowserPlayers&)> meanwhile;
        std::optional<std::string> reply;  // none: the error `code`
        std::int32_t code;
        bool played;
        bool kept;
    };
    // Worked: a seek from 10 to 10.3 drifts 0.3, within the default 0.5, and resumes; a seek to 40
    // is refused with "missing". A failed read or play returns its error and keeps the pause for a
    // later try; every other row forgets it.
    const Row rows[] = {
        {"nothing", [](auto&) {}, "done", 0, true, false},
        {"a small drift", [](auto& p) { p.seek(kChromium, 10.3); }, "done", 0, true, false},
        {"the user played it", [](auto& p) { p.userPlay(kChromium); }, "missing", 0, false, false},
        {"the user moved it on", [](auto& p) { p.seek(kChromium, 40); }, "missing", 0, false,
         false},
        {"another track", [](auto& p) { p.changeTrack(kChromium, "t2"); }, "missing", 0, false,
         false},
        {"the browser quit", [](auto& p) { p.quit(kChromium); }, "missing", 0, false, false},
        {"the browser started again", [](auto& p) { p.restart(kChromium); }, "missing", 0, false,
         false},
        {"the player does not answer",
         [](auto& p) { p.setReadFailure(kChromium, automationTimedOut); }, std::nullopt,
         automationTimedOut, false, true},
        {"the player refuses to play",
         [](auto& p) { p.setPlayFailure(kChromium, automationNotHandled); }, std::nullopt,
         automationNotHandled, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh simulation and control for each row keep one row's pause and failures out of the
        // next; only the fixture's scheduler is shared.
        sim::SimBrowserPlayers fresh{scheduler};
        BrowserPlayerControl own;
        fresh.publish(kChromium, Browser::chrome, "t1", 10, true);
        // This ASSERT ends the whole test, not only this row, when the pause does not reply "1|1".
        ASSERT_EQ(own.answer(TabPauseIntent{Browser::chrome, "tok", 1, 1}, fresh, {}).text, "1|1");
        EXPECT_EQ(fresh.state(kChromium), "paused");
        row.meanwhile(fresh);
        const auto outcome =
            own.answer(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""}, fresh, {});
        if (row.reply) {
            EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text);
            EXPECT_EQ(outcome.text, *row.reply);
        } else {
            EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
            EXPECT_EQ(outcome.number, row.code);
        }
        // A player that quit may have no instance left, so its play count is checked only while it
        // still has one.
        if (fresh.instance(kChromium)) {
            EXPECT_EQ(fresh.plays(kChromium), row.played ? 1 : 0);
        }
        EXPECT_EQ(own.pausedBy("tok").has_value(), row.kept);
    }
}

// The Brave player counts as chrome but is already paused, so the pause leaves it out; the Firefox
// one counts as safari and is not touched by a chrome pause.
TEST_F(BrowserPlayerControlTest, APauseStopsEveryPlayingPlayerOfThatBrowserAndNoOther) {
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    players.publish(kChromium2, Browser::chrome, "b", 20, true);
    players.publish(kBrave, Browser::chrome, "c", 30, false);
    players.publish(kFirefox, Browser::safari, "d", 40, true);

    EXPECT_EQ(pause(Browser::chrome, "tok"), "1|1");
    EXPECT_EQ(players.state(kChromium), "paused");
    EXPECT_EQ(players.state(kChromium2), "paused");
    EXPECT_EQ(players.state(kFirefox), "playing");
    const auto paused = control.pausedBy("tok");
    ASSERT_TRUE(paused);
    ASSERT_EQ(paused->size(), 2U);  // the paused one was never the pause's
    EXPECT_EQ((*paused)[0].player.name, kChromium);
    EXPECT_EQ((*paused)[0].trackID, "a");
    EXPECT_EQ((*paused)[0].position, 10.0);
    EXPECT_EQ((*paused)[1].player.name, kChromium2);
    EXPECT_EQ(check("tok"), "true");

    // One of the two closed meanwhile: the other is resumed, and the brave one stays paused.
    players.quit(kChromium);
    EXPECT_EQ(resume("tok").text, "done");
    EXPECT_EQ(players.state(kChromium2), "playing");
    EXPECT_EQ(players.state(kBrave), "paused");
    EXPECT_EQ(players.plays(kBrave), 0);
    // A resume is made once: it is forgotten afterwards.
    EXPECT_EQ(check("tok"), "false");
    EXPECT_EQ(resume("tok").text, "missing");
}

// A pause that finds nothing playing replies "" and leaves the earlier pause in place; one that
// pauses something replaces it, even for another browser, and the replaced pause's player stays
// paused.
TEST_F(BrowserPlayerControlTest, OnlyTheNewestPauseIsRemembered) {
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    players.publish(kFirefox, Browser::safari, "d", 40, true);
    EXPECT_EQ(pause(Browser::chrome, "first"), "1|1");
    // Nothing playing: nothing remembered, and the earlier pause stays.
    EXPECT_EQ(pause(Browser::chrome, "nothing"), "");
    EXPECT_EQ(check("nothing"), "false");
    EXPECT_EQ(check("first"), "true");

    EXPECT_EQ(pause(Browser::safari, "second"), "1|1");
    EXPECT_EQ(check("first"), "false");
    EXPECT_EQ(resume("first").text, "missing");
    EXPECT_EQ(players.state(kChromium), "paused");
    EXPECT_EQ(resume("second").text, "done");
    EXPECT_EQ(players.state(kFirefox), "playing");
}

// One player refuses the pause and the other cannot be read, so nothing is recorded and the reply
// is ""; once the read failure is cleared, a second pause records the readable player alone.
TEST_F(BrowserPlayerControlTest, APlayerThatWillNotPauseOrAnswerIsLeftOut) {
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    players.publish(kChromium2, Browser::chrome, "b", 20, true);
    players.setPauseFailure(kChromium, automationNotHandled);
    players.setReadFailure(kChromium2, automationTimedOut);
    EXPECT_EQ(pause(Browser::chrome, "tok"), "");
    EXPECT_FALSE(control.pausedBy("tok"));

    // nullopt clears the simulated read failure.
    players.setReadFailure(kChromium2, std::nullopt);
    EXPECT_EQ(pause(Browser::chrome, "tok"), "1|1");
    ASSERT_EQ(control.pausedBy("tok")->size(), 1U);
    EXPECT_EQ(control.pausedBy("tok")->front().player.name, kChromium2);
}

// A browser that carries its pause out a moment after taking it (as Firefox does) is remembered
// where it stopped; one that takes longer than the read-back waits is held to its track and
// state only, since its position then was an estimate.
TEST_F(BrowserPlayerControlTest, APauseThatShowsLateIsRememberedWhereItStopped) {
    // Worked: with a 0.3 s lag the player stops at 40.3 and the record holds 40.3; five more
    // seconds leave it there, so the resume finds it within tolerance.
    players.publish(kFirefox, Browser::safari, "d", 40, true);
    players.setPauseLag(kFirefox, 0.3);
    EXPECT_EQ(pause(Browser::safari, "tok"), "1|1");
    ASSERT_TRUE(control.pausedBy("tok"));
    ASSERT_TRUE(control.pausedBy("tok")->front().position);
    EXPECT_NEAR(*control.pausedBy("tok")->front().position, 40.3, 1e-9);
    scheduler.advanceBy(Seconds{5});
    EXPECT_NEAR(players.position(kFirefox), 40.3, 1e-9);
    EXPECT_EQ(resume("tok").text, "done");

    players.publish(kFirefox, Browser::safari, "d", 40, true);
    // A 3 s lag outlasts the read-back, so no position is recorded; five seconds later the player
    // is paused, and the resume plays it on its track and state alone.
    players.setPauseLag(kFirefox, 3);
    EXPECT_EQ(pause(Browser::safari, "slow"), "1|1");
    EXPECT_EQ(control.pausedBy("slow")->front().position, std::nullopt);
    scheduler.advanceBy(Seconds{5});
    EXPECT_EQ(players.state(kFirefox), "paused");
    EXPECT_EQ(resume("slow").text, "done");
    EXPECT_EQ(players.state(kFirefox), "playing");
}

// A player reporting whole seconds gets the wider tolerance: its reported position may seem to
// move by a second with no change at all.
TEST_F(BrowserPlayerControlTest, APlayerInWholeSecondsIsResumedDespiteItsCoarsePosition) {
    // Starting at 10.8 with a 0.4 s lag, the pause records 11.0 and, since the whole-second
    // reading moved, a tolerance of one second plus the 0.4 s settling.
    players.publish(kChromium, Browser::chrome, "a", 10.8, true);
    players.setWholeSeconds(kChromium, true);
    players.setPauseLag(kChromium, 0.4);
    EXPECT_EQ(pause(Browser::chrome, "tok"), "1|1");
    const auto paused = control.pausedBy("tok");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->front().position, 11.0);
    EXPECT_NEAR(paused->front().tolerance, 1.4, 1e-9);
    // After another second the paused player still reports 11.0, so the resume plays it.
    scheduler.advanceBy(Seconds{1});
    EXPECT_EQ(resume("tok").text, "done");
}

// The lane may give up on a pause halfway: what was paused by then is still remembered, so that
// the check that follows finds it and the return resumes it.
TEST_F(BrowserPlayerControlTest, APauseCutShortStillRemembersWhatItPaused) {
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    players.publish(kChromium2, Browser::chrome, "b", 20, true);
    int asked = 0;
    // The procedure is asked before each player and before each pause: the third question
    // comes after the first pause went out.
    const ScriptHost::ActiveProc giveUpAfterOne = [&asked] {
        return ++asked >= 3 ? automationUserCancelled : 0;
    };
    const auto outcome = answer(TabPauseIntent{Browser::chrome, "tok", 1, 1}, giveUpAfterOne);
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.number, automationUserCancelled);
    EXPECT_EQ(players.state(kChromium), "paused");
    EXPECT_EQ(players.state(kChromium2), "playing");
    EXPECT_EQ(check("tok"), "true");

    // Cut short before anything was paused: nothing is remembered.
    const ScriptHost::ActiveProc giveUp = [] { return automationUserCancelled; };
    // This procedure cancels on its first question, before any player is paused.
    EXPECT_EQ(answer(TabPauseIntent{Browser::chrome, "other", 1, 1}, giveUp).number,
              automationUserCancelled);
    EXPECT_EQ(check("other"), "false");
    EXPECT_EQ(check("tok"), "true");

    // A resume cut short plays nothing and keeps the pause.
    EXPECT_EQ(answer(TabResumeIntent{Browser::chrome, "tok", 1, 1, 0, ""}, giveUp).number,
              automationUserCancelled);
    // The cancelled resume sent no play, and the remembered pause lets the next resume, left to
    // run, play the player.
    EXPECT_EQ(players.plays(kChromium), 0);
    EXPECT_EQ(resume("tok").text, "done");
    EXPECT_EQ(players.state(kChromium), "playing");
}

}  // namespace
}  // namespace sentrel
