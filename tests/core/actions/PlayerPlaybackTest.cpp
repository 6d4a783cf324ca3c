/*
 * Tests how the playback controller pauses a media player when the user leaves and resumes it on
 * return, using simulated players on the virtual-time desktop that WatchWorld provides. A pause
 * reads the player's state, sends a pause script and records the bundle id, track and position. A
 * resume reads the state again and sends a guarded resume script, which checks track and drift
 * itself before it plays. Each test drives pause() and resume(), then checks the player's state
 * and position, the controller's pause record, the scripts sent and the status text. Failure cases
 * show which errors keep the record for retries and which drop it, and how reset() and task
 * cancellation discard replies that arrive late.
 */
#include <gtest/gtest.h>

#include "WatchWorld.hpp"
#include "core/actions/PlayerScripts.hpp"

namespace sentrel::watchtest {
namespace {

using Player = PlaybackController::PlayerPause;

// One round-trip row: the bundle id passed to pause(), the app name that picks the simulated
// player and builds the expected scripts, the track id to play, and whether the player writes its
// position with a decimal comma.
struct PlayerCase {
    const char* bundleID;
    const char* app;
    const char* track;
    bool decimalComma;
};
// The rows differ in track id form (a plain number and a colon-separated URI) and in decimal
// separator, so the parser is checked on both.
const PlayerCase kPlayers[] = {
    {"com.apple.Music", "Music", "4711", true},
    {"com.spotify.client", "Spotify", "spotify:track:6rqhFgbbKwnb9MLmUQDhG6", false},
};

// Adds helpers on top of WatchWorld that bring apps.music into the two starting states most tests
// need.
class PlayerPlaybackTest : public WatchWorld {
protected:
    sim::SimPlayer& music() { return apps.music; }
    // Music playing track 4711 from 12.5 s, its position written with a decimal comma.
    void musicPlaying() {
        music().setDecimalComma(true);
        music().play("4711", 12.5);
    }
    // Music paused by Watch: the record holds track 4711 at 12.5 s.
    void pausedByWatch() {
        // Leaves a known record of track 4711 at 12.5 s, then clears the desktop records so that a
        // later scripts() count covers only the resume's scripts.
        musicPlaying();
        ASSERT_EQ(pause("com.apple.Music"), std::nullopt);
        ASSERT_EQ(controller.playerPause(), (Player{"com.apple.Music", "4711", 12.5}));
        desktop.clearRecords();
    }
};

TEST_F(PlayerPlaybackTest, PausesThenResumesTheSameTrackWhereItStopped) {
    for (const auto& c : kPlayers) {
        SCOPED_TRACE(c.app);
        // Only "Music" maps to apps.music; any other row uses the second simulated player.
        sim::SimPlayer& player = std::string(c.app) == "Music" ? apps.music : apps.spotify;
        player.setDecimalComma(c.decimalComma);
        player.play(c.track, 12.5);
        // The player keeps running, so the pause must record 12.5 + 2.0 = 14.5 s rather than the
        // start position.
        scheduler.advanceBy(Seconds{2.0});  // playing on: 14.5 s when Watch pauses

        EXPECT_EQ(pause(c.bundleID), std::nullopt);
        EXPECT_EQ(player.state(), "paused");
        EXPECT_EQ(controller.playerPause(), (Player{c.bundleID, c.track, 14.5}));
        // A player pause never creates a browser record alongside it.
        EXPECT_FALSE(controller.browserPause());

        // While paused the position stays put, so ten minutes away must still resume at 14.5 s.
        scheduler.advanceBy(Seconds{600.0});
        EXPECT_EQ(resume(), std::nullopt);
        EXPECT_EQ(player.state(), "playing");
        EXPECT_EQ(player.trackID(), c.track);
        EXPECT_DOUBLE_EQ(player.position(), 14.5);
        // Exactly one play came from a script; it is the guarded resume.
        EXPECT_EQ(player.scriptedPlays(), 1);
        EXPECT_FALSE(controller.hasPauseRecord());

        // Expected order: state read, pause, state read again on return, then the guarded resume
        // that carries the recorded track and 14.5 s.
        EXPECT_EQ(scripts(),
                  (std::vector<std::string>{playerStateScript(c.app), playerPauseScript(c.app),
                                            playerStateScript(c.app),
                                            playerGuardedResumeScript(c.app, c.track, 14.5)}));
        const auto all = runner->submissions();
        ASSERT_GE(all.size(), 4u);
        // The runner's submissions build up across loop rounds, so only the last four belong to
        // this player.
        const std::vector<sim::DirectScriptRunner::Submission> submitted(all.end() - 4, all.end());
        for (std::size_t i = 0; i < submitted.size(); ++i) {
            // Every script in the round uses a timeout of 3 and runs on the playback lane.
            EXPECT_EQ(submitted[i].timeout, 3);
            EXPECT_EQ(submitted[i].lane, DiagnosticBuffer::Lane::playback);
            // Pausing is a departure action; resuming waits behind departure actions.
            EXPECT_EQ(submitted[i].priority,
                      i < 2 ? AutomationPriority::action : AutomationPriority::resume);
        }
        // Clearing records and pausing by hand lets the next row start from a clean desktop,
        // without involving the controller.
        desktop.clearRecords();
        player.userPause();
    }
}

// Each reply arrives 0.75 s late, so two replies pass before the pause lands: 12.5 + 2 × 0.75 =
// 14.0. That is the position the pause reply reports, not the 12.5 seen when the state read was
// sent.
TEST_F(PlayerPlaybackTest, TheRecordTakesThePositionThePauseReportsBack) {
    musicPlaying();
    // The player moves on between the state read and the pause.
    apps.music.setReplyLatency(Seconds{0.75});
    EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
    EXPECT_EQ(controller.playerPause()->position, 14.0);
}

TEST_F(PlayerPlaybackTest, APlayerThatIsNotPlayingIsLeftAloneAndNeverResumed) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlayer&)> setUp;
    };
    // Every case either is not in the "playing" state or answers the state read with text the
    // controller must reject. Only an exact "track|position|playing" reply in three fields, with a
    // finite position and a lowercase state, leads to a pause.
    const std::vector<Case> cases = {
        {"paused by the user", [](auto& p) { p.pauseAt("4711", 12.5); }},
        {"stopped", [](auto& p) { p.play("4711", 1.0), p.setState("stopped"); }},
        {"fast forwarding", [](auto& p) { p.play("4711", 1.0), p.setState("fast forwarding"); }},
        {"blank before the position",
         [](auto& p) { p.play("4711", 1.0), p.answerNextWithText("4711| 12.5|playing"); }},
        {"four parts",
         [](auto& p) { p.play("4711", 1.0), p.answerNextWithText("47|11|1.0|playing"); }},
        {"position beyond the double range",
         [](auto& p) { p.play("4711", 1.0), p.answerNextWithText("4711|1e999|playing"); }},
        {"state in another case",
         [](auto& p) { p.play("4711", 1.0), p.answerNextWithText("4711|1.0|Playing"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case makes scripts() count only this case's scripts.
        desktop.clearRecords();
        c.setUp(apps.music);
        const std::string stateBefore = apps.music.state();
        EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
        EXPECT_FALSE(controller.hasPauseRecord());
        EXPECT_EQ(apps.music.state(), stateBefore);
        // Only the state read was sent.
        EXPECT_EQ(scripts().size(), 1u);  // no pause was sent
        EXPECT_EQ(resume(), std::nullopt);
        EXPECT_EQ(scripts().size(), 1u);  // and nothing to resume
        EXPECT_EQ(apps.music.scriptedPlays(), 0);
    }
}

TEST_F(PlayerPlaybackTest, AResumeFindingThePlayerMovedOnClearsTheRecordSilently) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlayer&)> whileAway;
        bool guardedScriptSent;
    };
    // Each case changes the player while the user is away. A resume must then stop after its state
    // read, without sending the guarded script.
    const std::vector<Case> cases = {
        {"another track", [](auto& p) { p.pauseAt("4712", 12.5); }, false},
        {"playing again", [](auto& p) { p.userPlay(); }, false},
        {"stopped", [](auto& p) { p.setState("stopped"); }, false},
        {"moved by half a second", [](auto& p) { p.seek(13.0); }, false},
        {"moved back by half a second", [](auto& p) { p.seek(12.0); }, false},
        {"unreadable position", [](auto& p) { p.answerNextWithText("4711| 12.5|paused"); }, false},
        {"infinite position", [](auto& p) { p.answerNextWithText("4711|inf|paused"); }, false},
        {"no current track", [](auto& p) { p.removeCurrentTrack(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pausedByWatch();
        c.whileAway(apps.music);
        const std::string stateBefore = apps.music.state();
        const auto reply = resume();
        // The state read itself fails here, so the reply is an error text and the record survives,
        // unlike the other cases.
        if (std::string(c.name) == "no current track") {
            // The state script itself fails: the record is kept for the retries.
            EXPECT_EQ(reply,
                      "Player front window is not an accessible document (-1728). Select a "
                      "normal media tab and retry.");
            EXPECT_TRUE(controller.playerPause());
            // Dropping the kept record lets the next case's pausedByWatch start without one.
            controller.reset();
        } else {
            EXPECT_EQ(reply, std::nullopt);
            EXPECT_FALSE(controller.hasPauseRecord());
        }
        // In every case only the state read was sent.
        EXPECT_EQ(scripts().size(), 1u);
        EXPECT_EQ(apps.music.state(), stateBefore);
        EXPECT_EQ(apps.music.scriptedPlays(), 0);
    }
}

// A 0.4 s seek (12.5 to 12.9) is small enough to resume. The guarded script measures drift from
// the live position against the recorded 12.5 s.
TEST_F(PlayerPlaybackTest, ASmallDriftStillResumesWithTheRecordedPosition) {
    pausedByWatch();
    apps.music.seek(12.9);
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(scripts().back(), playerGuardedResumeScript("Music", "4711", 12.5));
    EXPECT_NE(scripts().back().find("set drift to (player position) - 12.5\n"), std::string::npos);
    EXPECT_EQ(apps.music.state(), "playing");
}

TEST_F(PlayerPlaybackTest, ThePlayerChecksAgainSoNothingPlaysWhenItChangedBetweenTheScripts) {
    pausedByWatch();
    // The change lands after the state read has been answered, so only the guarded script's own
    // check can catch it.
    afterNextScript([this] { apps.music.pauseAt("4712", 12.5); });
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(scripts().size(), 2u);  // the guarded script answered "changed"
    // The guarded script answers "changed" and plays nothing; the record is still dropped.
    EXPECT_EQ(desktop.records().back().outcome.text, "changed");
    EXPECT_EQ(apps.music.state(), "paused");
    EXPECT_EQ(apps.music.scriptedPlays(), 0);
    EXPECT_FALSE(controller.hasPauseRecord());
}

TEST_F(PlayerPlaybackTest, PauseFailuresGiveTheirStatusTexts) {
    // Builds a script outcome of kind noText, meaning the script returned no text.
    const auto noText = [] {
        ScriptOutcome outcome;
        outcome.kind = ScriptOutcome::Kind::noText;
        return outcome;
    };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string status;
        bool recordKept;
        std::string playerState;
    };
    // Each row sets up a failure and gives the status text, whether the pause record survives, and
    // the player's state afterwards. Only failures after the pause script was sent (lost reply,
    // reply with no text) keep a record. A pause reply naming another track or missing its
    // position is refused and drops it.
    const std::vector<Case> cases = {
        {"denied", [this] { apps.music.setAutomationStatus(-1743); },
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt.",
         false, "playing"},
        {"state read timed out", [this] { apps.music.setReplyLatency(Seconds{5.0}); },
         "Player Apple Event timed out (-1712). No success was confirmed.", false, "playing"},
        {"state read without text", [&] { apps.music.answerNextWith(noText()); },
         "Player state could not be read. Playback left unchanged.", false, "playing"},
        {"not running", [this] { apps.music.setRunning(false); },
         "Player is not running. Open it, then check permissions again.", false, "playing"},
        {"lane stalled", [this] { runner->refuseNext(-27013); },
         "Automation stalled. Wait for recovery or relaunch Sentrel.", false, "playing"},
        {"lane busy", [this] { runner->refuseNext(-27010); },
         "Player automation is busy. Wait for the current action, then retry.", false, "playing"},
        {"pause reply lost",
         [this] { afterNextScript([this] { apps.music.loseNextReply(-1712); }); },
         "Player Apple Event timed out (-1712). No success was confirmed.", true, "paused"},
        {"pause without text",
         [&] { afterNextScript([&] { apps.music.answerNextWith(noText()); }); },
         "Player pause was not confirmed. Resume manually if needed.", true, "playing"},
        {"pause names another track",
         [this] { afterNextScript([this] { apps.music.answerNextWithText("4712|12.5"); }); },
         "Paused player state changed. Resume manually if needed.", false, "playing"},
        {"pause reply unreadable",
         [this] { afterNextScript([this] { apps.music.answerNextWithText("4711"); }); },
         "Paused player state changed. Resume manually if needed.", false, "playing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        musicPlaying();
        // Undo the automation status, latency and running flag that an earlier row may have
        // changed before this row's setUp runs.
        apps.music.setAutomationStatus(0);
        apps.music.setReplyLatency(Seconds{0});
        apps.music.setRunning(true);
        c.setUp();
        EXPECT_EQ(pause("com.apple.Music"), c.status);
        EXPECT_EQ(controller.playerPause().has_value(), c.recordKept);
        EXPECT_EQ(apps.music.state(), c.playerState);
        // Removes any script hook a row left behind, so it cannot fire in the next row.
        desktop.setScriptObserver(nullptr);
    }
}

// The pause reply is lost, yet the player did pause; the kept record lets the return resume it at
// 12.5 s.
TEST_F(PlayerPlaybackTest, AnUnconfirmedPauseIsStillResumedOnReturn) {
    musicPlaying();
    afterNextScript([this] { apps.music.loseNextReply(-1712); });
    ASSERT_EQ(pause("com.apple.Music"),
              "Player Apple Event timed out (-1712). No success was confirmed.");
    ASSERT_EQ(apps.music.state(), "paused");
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(apps.music.state(), "playing");
    EXPECT_DOUBLE_EQ(apps.music.position(), 12.5);
}

TEST_F(PlayerPlaybackTest, ResumeFailuresKeepTheRecordForTheRetries) {
    const auto noText = [] {
        ScriptOutcome outcome;
        outcome.kind = ScriptOutcome::Kind::noText;
        return outcome;
    };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string status;
    };
    // Every row fails on the resume side: either at the state read or at the guarded script. Each
    // must keep the record unchanged, so a later retry can still resume.
    const std::vector<Case> cases = {
        {"state read denied", [this] { apps.music.setAutomationStatus(-1743); },
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt."},
        {"state read without text", [&] { apps.music.answerNextWith(noText()); },
         "Could not read player state. Playback left unchanged."},
        {"guarded script without text",
         [&] { afterNextScript([&] { apps.music.answerNextWith(noText()); }); },
         "Could not resume the paused player. The pause record is kept for retry."},
        {"guarded script timed out",
         [&] { afterNextScript([&] { apps.music.setReplyLatency(Seconds{4.0}); }); },
         "Player Apple Event timed out (-1712). No success was confirmed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pausedByWatch();
        c.setUp();
        EXPECT_EQ(resume(), c.status);
        EXPECT_EQ(controller.playerPause(), (Player{"com.apple.Music", "4711", 12.5}));
        EXPECT_EQ(apps.music.state(), "paused");
        // Undo the row's failure so the retry below finds a player that answers normally.
        desktop.setScriptObserver(nullptr);
        apps.music.setAutomationStatus(0);
        apps.music.setReplyLatency(Seconds{0});
        // The retry succeeds once the player answers again.
        EXPECT_EQ(resume(), std::nullopt);
        EXPECT_EQ(apps.music.state(), "playing");
        // Pausing by hand lets the next row's pausedByWatch start the player again from a known
        // state.
        apps.music.userPause();
    }
}

// A player that is not running gets no script at all, and its record is dropped silently rather
// than kept for retries.
TEST_F(PlayerPlaybackTest, APlayerNoLongerRunningIsNotAskedAndItsRecordIsDropped) {
    pausedByWatch();
    apps.music.setRunning(false);
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_TRUE(scripts().empty());
}

// The bundle id must match exactly: empty, case differences, a trailing space and unknown ids are
// all refused before any script is sent.
TEST_F(PlayerPlaybackTest, OnlyTheFourPlayersAreSupportedAndTheComparisonIsExact) {
    for (const char* bundleID : {"", "com.apple.music", "COM.APPLE.MUSIC", "org.mozilla.firefox",
                                 "com.apple.Music ", "com.spotify.Client"}) {
        EXPECT_EQ(pause(bundleID),
                  "The frontmost app is not a supported player. Sentrel left playback unchanged.")
            << bundleID;
    }
    EXPECT_TRUE(scripts().empty());
}

// Where the music-player role is the front application's player, whichever it is, any
// application with a player is paused and resumed as Music is, by its own identifier; one
// whose desktop finds no player for it is still "not a supported player", and only that
// answer (not running) says so.
TEST_F(PlayerPlaybackTest, TheFrontApplicationsOwnPlayerTakesTheMusicRoleWhenSwitchedOn) {
    // An extra player outside the built-in set, used to test the any-front-player switch.
    auto& vlc = desktop.add<sim::SimPlayer>("vlc", "vlc");
    // The desktop's answer for an application that publishes no player.
    auto& editor = desktop.add<sim::SimPlayer>("org.gnome.TextEditor", "org.gnome.TextEditor");
    // A not-running SimPlayer stands in for an application that publishes no player.
    editor.setRunning(false);
    vlc.play("/org/videolan/vlc/playlist/3", 61.25);

    // Off, as on a desktop of the four players only: nothing is asked.
    EXPECT_EQ(pause("vlc"),
              "The frontmost app is not a supported player. Sentrel left playback unchanged.");
    EXPECT_TRUE(scripts().empty());

    // With the switch on, the extra player gets the same four scripts, named by its own
    // identifier.
    controller.setAnyFrontPlayer(true);
    EXPECT_EQ(pause("vlc"), std::nullopt);
    EXPECT_EQ(vlc.state(), "paused");
    EXPECT_EQ(controller.playerPause(), (Player{"vlc", "/org/videolan/vlc/playlist/3", 61.25}));
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(vlc.state(), "playing");
    EXPECT_EQ(vlc.scriptedPlays(), 1);
    EXPECT_EQ(scripts(),
              (std::vector<std::string>{
                  playerStateScript("vlc"), playerPauseScript("vlc"), playerStateScript("vlc"),
                  playerGuardedResumeScript("vlc", "/org/videolan/vlc/playlist/3", 61.25)}));
    // Music and Spotify keep their own names.
    desktop.clearRecords();
    musicPlaying();
    EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
    // The built-in player's scripts still use the name "Music", not the bundle id.
    EXPECT_EQ(scripts().front(), playerStateScript("Music"));

    struct Row {
        const char* name;
        const char* front;
        std::function<void()> setUp;
        std::optional<std::string> status;
    };
    // Each row names the front application and its setup, then the expected status. A missing
    // player or empty front gives the "not a supported player" text; a timeout gives its error; a
    // paused player gives no text. No row leaves a pause record.
    const Row rows[] = {
        {"no player for the application", "org.gnome.TextEditor", [] {},
         "The frontmost app is not a supported player. Sentrel left playback unchanged."},
        {"no application in front", "", [] {},
         "The frontmost app is not a supported player. Sentrel left playback unchanged."},
        {"a player that does not answer in time", "vlc", [&vlc] { vlc.setForcedError(-1712); },
         "Player Apple Event timed out (-1712). No success was confirmed."},
        {"a player that is not playing", "vlc",
         [&vlc] {
             vlc.setForcedError(std::nullopt);
             vlc.userPause();
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.clearRecords();
        row.setUp();
        EXPECT_EQ(pause(row.front), row.status);
        EXPECT_FALSE(controller.hasPauseRecord());
    }
}

// A reset that lands while a reply is on its way must make the controller ignore that reply.
TEST_F(PlayerPlaybackTest, AResetDuringThePauseDropsTheLateReply) {
    // Between the state read and its reply reaching the controller.
    musicPlaying();
    afterNextScript([this] { controller.reset(); });
    EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(scripts().size(), 1u);
    EXPECT_EQ(apps.music.state(), "playing");

    // Between the pause and its reply: the pause happened, but no record survives.
    desktop.clearRecords();
    // A full pause without interference confirms that a record would normally exist here.
    auto task = startPause("com.apple.Music");
    scheduler.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    ASSERT_TRUE(controller.playerPause());
    desktop.clearRecords();
    // The earlier pause stopped the player, so it is started again before the second run.
    musicPlaying();
    int scriptsSeen = 0;
    auto main = scheduler.mainShared();
    // Counts scripts as they run. After the second one (the pause), it posts reset() to the main
    // executor, so the reset arrives before the controller handles the pause reply.
    desktop.setScriptObserver([&, main](const auto&) {
        if (++scriptsSeen == 2)
            main->post([this] { controller.reset(); });
    });
    EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    // The player did pause, but the reset means no record survives to resume it.
    EXPECT_EQ(apps.music.state(), "paused");
}

TEST_F(PlayerPlaybackTest, AResetCancelsTheScriptInFlight) {
    musicPlaying();
    // With 2 s of latency, advancing 1 s leaves the state read still in flight when reset() runs.
    apps.music.setReplyLatency(Seconds{2.0});
    auto task = startPause("com.apple.Music");
    scheduler.advanceBy(Seconds{1.0});
    const auto token = controller.activeCommand();
    ASSERT_TRUE(token);
    controller.reset();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_FALSE(controller.activeCommand());
    finish(task);
    // The cancelled token and the desktop's record both carry code -128.
    EXPECT_EQ(token->code(), -128);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(apps.music.state(), "playing");
    // Aborted at the runtime's next look at the token, before the player would have answered.
    EXPECT_LT(desktop.records().front().end, addSeconds(VirtualScheduler::defaultStart(), 2.0));
    EXPECT_EQ(desktop.records().front().outcome.number, -128);
}

// A reset while the resume's state read is answered makes that resume stale: no guarded script is
// sent and the player stays paused.
TEST_F(PlayerPlaybackTest, AStaleResumeDoesNothing) {
    pausedByWatch();
    // A new departure arrives while the state read is answered.
    afterNextScript([this] { controller.reset(); });
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(scripts().size(), 1u);
    EXPECT_EQ(apps.music.state(), "paused");
    EXPECT_EQ(apps.music.scriptedPlays(), 0);
}

TEST_F(PlayerPlaybackTest, ACancelledDepartureTaskSendsNoPause) {
    musicPlaying();
    auto task = startPause("com.apple.Music");
    // Cancelling the departure task after the state read stops the controller from sending the
    // pause script.
    afterNextScript([task] { task.cancel(); });
    EXPECT_EQ(finish(task), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(apps.music.state(), "playing");
    EXPECT_EQ(scripts().size(), 1u);
}

// A player that answers from text alone: playing at first, paused after the pause.
Async<std::optional<std::string>> fakePlayer(std::vector<std::pair<std::string, int>>* seen,
                                             std::string script, int timeout) {
    // Every script and its timeout are logged. Replies are chosen by content: a script with a
    // pause line gets "4711|12.5", the guarded resume (containing "set drift") gets "ok", and a
    // state read gets "playing" only if it is the first script seen, "paused" otherwise.
    seen->emplace_back(script, timeout);
    if (script.find("\n    pause\n") != std::string::npos)
        co_return "4711|12.5";
    if (script.find("set drift") != std::string::npos)
        co_return "ok";
    co_return seen->size() == 1 ? "4711|12.5|playing" : "4711|12.5|paused";
}

// With an injected runner, every script goes to the injected function instead of the desktop, and
// no running check is made.
TEST_F(PlayerPlaybackTest, AnInjectedRunnerTakesEveryScriptAndSkipsTheRunningCheck) {
    std::vector<std::pair<std::string, int>> seen;
    controller.setInjectedRunner([&seen](std::string script, int timeout) {
        return fakePlayer(&seen, std::move(script), timeout);
    });
    apps.music.setRunning(false);  // not asked when scripts are injected
    EXPECT_EQ(pause("com.apple.Music"), std::nullopt);
    EXPECT_EQ(resume(), std::nullopt);
    // Four scripts reach the injected runner: state read, pause, state read and guarded resume.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().first, playerGuardedResumeScript("Music", "4711", 12.5));
    // Nothing reached the simulated desktop.
    EXPECT_TRUE(scripts().empty());
    EXPECT_FALSE(controller.activeCommand());
    EXPECT_EQ(controller.lastEventError(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
}

}  // namespace
}  // namespace sentrel::watchtest
