// Watch through the whole playback flow on a desktop whose browsers offer players rather than
// tabs: the controller's tab flow meets BrowserPlayerControl, as it does on Linux.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/actions/BrowserPlayerControl.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/DirectScriptRunner.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/SimBrowserPlayers.hpp"
#include "platform/sim/SimPlayerBrowser.hpp"

namespace sentrel {
namespace {

using Browser = BrowserVocabulary::Kind;

// clang-format off
const std::string kTabGone = "Original tab changed or closed. Nothing resumed.";
const std::string kNoMedia = "No playing media found in the front tab. Embedded frames and background tabs are not controlled.";
// clang-format on

constexpr const char* kChromium = "org.mpris.MediaPlayer2.chromium.instance11";
constexpr const char* kChromium2 = "org.mpris.MediaPlayer2.chromium.instance12";
constexpr const char* kFirefox = "org.mpris.MediaPlayer2.firefox.instance_1_14";
constexpr const char* kChrome = "com.google.Chrome";
constexpr const char* kSafari = "com.apple.Safari";

// The members are built in declaration order, so `players` and `control` exist before both
// simulated browsers take them, and `runner` and `controller` come after the desktop they drive.
// Destruction runs in reverse.
class BrowserPlayersPlaybackTest : public ::testing::Test {
protected:
    using Reply = std::optional<std::string>;

    VirtualScheduler scheduler;
    sim::ScriptableDesktop desktop{scheduler, scheduler.makeExecutor("desktop")};
    sim::SimBrowserPlayers players{scheduler};
    // One `BrowserPlayerControl` is handed to both simulated browsers, so the Safari and Chrome
    // sides share its state.
    BrowserPlayerControl control;
    sim::SimPlayerBrowser& safari =
        desktop.add<sim::SimPlayerBrowser>(Browser::safari, players, control);
    sim::SimPlayerBrowser& chrome =
        desktop.add<sim::SimPlayerBrowser>(Browser::chrome, players, control);
    std::unique_ptr<sim::DirectScriptRunner> runner =
        std::make_unique<sim::DirectScriptRunner>(desktop, scheduler, scheduler);
    // The factory returns the same text on every call, which keeps each run of the controller
    // identical.
    PlaybackController controller{*runner, desktop, scheduler, [] {
                                      return std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
                                  }};

    // Fails the test if the controller sent any script the desktop did not know. It then shuts the
    // desktop down and drains the scheduler, so queued work finishes before the members are
    // destroyed.
    void TearDown() override {
        EXPECT_TRUE(desktop.unrecognisedScripts().empty());
        desktop.shutdown();
        scheduler.runUntilIdle();
    }

    // Alternates between running ready work and moving virtual time 0.5 s ahead, for up to 60
    // rounds (30 virtual seconds). A flow waiting 2 s finishes in the fifth round, after four
    // advances. An unfinished task returns an empty Reply, the same as success, so the EXPECT
    // above is what catches it.
    Reply finish(Async<Reply> flow) {
        const auto task = Task<Reply>::start(scheduler.mainShared(), std::move(flow));
        for (int i = 0; i < 60 && !task.isFinished(); ++i) {
            scheduler.runUntilIdle();
            if (!task.isFinished())
                scheduler.advanceBy(Seconds{0.5});
        }
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? *task.result() : Reply{};
    }
    Reply pause(std::string bundleID) { return finish(controller.pause(std::move(bundleID))); }
    Reply resume() { return finish(controller.resume()); }
};

TEST_F(BrowserPlayersPlaybackTest, PausesThenResumesThePlayingPlayersOfTheBrowserInFront) {
    // The second argument ties a player to a browser kind, not its name: the two chromium
    // instances belong to Chrome, the firefox-named one to Safari.
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    players.publish(kChromium2, Browser::chrome, "b", 20, true);
    players.publish(kFirefox, Browser::safari, "c", 30, true);

    EXPECT_EQ(pause(kChrome), std::nullopt);
    ASSERT_TRUE(controller.browserPause());
    EXPECT_EQ(controller.browserPause()->bundleID, kChrome);
    EXPECT_EQ(controller.browserPause()->windowID, 1);
    EXPECT_EQ(controller.browserPause()->tabIndex, 1);
    EXPECT_EQ(players.state(kChromium), "paused");
    EXPECT_EQ(players.state(kChromium2), "paused");
    EXPECT_EQ(players.state(kFirefox), "playing");

    // A full minute away does not keep the record from resuming.
    scheduler.advanceBy(Seconds{60});
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(players.state(kChromium), "playing");
    EXPECT_EQ(players.state(kChromium2), "playing");
    // The Safari-kind player was never paused, so it must not receive a play.
    EXPECT_EQ(players.plays(kFirefox), 0);
}

TEST_F(BrowserPlayersPlaybackTest, NothingPlayingMakesNoRecord) {
    // This player is published but not playing, so the pause finds nothing and reports the
    // no-media text.
    players.publish(kFirefox, Browser::safari, "c", 30, false);
    EXPECT_EQ(pause(kSafari), kNoMedia);
    EXPECT_FALSE(controller.hasPauseRecord());
}

TEST_F(BrowserPlayersPlaybackTest, APlayerTheUserMovedOnOrABrowserStartedAgainResumesNothing) {
    players.publish(kFirefox, Browser::safari, "c", 30, true);
    EXPECT_EQ(pause(kSafari), std::nullopt);
    // Moving the paused player's position is treated like a changed tab: the resume refuses, drops
    // the record and plays nothing.
    players.seek(kFirefox, 95);
    EXPECT_EQ(resume(), kTabGone);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(players.plays(kFirefox), 0);

    players.publish(kFirefox, Browser::safari, "c", 30, true);
    EXPECT_EQ(pause(kSafari), std::nullopt);
    // A restarted player counts as changed in the same way.
    players.restart(kFirefox);
    EXPECT_EQ(resume(), kTabGone);
    EXPECT_EQ(players.plays(kFirefox), 0);
}

// A player that does not answer at the return keeps the record, and a retry resumes it.
TEST_F(BrowserPlayersPlaybackTest, APlayerThatDoesNotAnswerKeepsTheRecordForTheRetry) {
    players.publish(kChromium, Browser::chrome, "a", 10, true);
    EXPECT_EQ(pause(kChrome), std::nullopt);
    const auto record = controller.browserPause();
    // Reading the player now fails with the automation time-out code, so the resume cannot confirm
    // anything and must leave the record as it was.
    players.setReadFailure(kChromium, automationTimedOut);
    EXPECT_EQ(resume(), "Player Apple Event timed out (-1712). No success was confirmed.");
    EXPECT_EQ(controller.browserPause(), record);
    EXPECT_EQ(players.state(kChromium), "paused");

    // With the failure cleared, the same kept record resumes on the retry.
    players.setReadFailure(kChromium, std::nullopt);
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_EQ(players.state(kChromium), "playing");
}

}  // namespace
}  // namespace sentrel
