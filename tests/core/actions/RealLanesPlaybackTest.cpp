// The same pause and resume as the other Watch tests, but through the real automation lanes:
// lane threads, queue, watchdogs and all, with the simulated applications answering in virtual
// time through the lane thread's park slot.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationLanes.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/MediaApplications.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptableDesktop.hpp"

namespace sentrel {
namespace {

using Reply = std::optional<std::string>;

// Runs the playback controller on a full AutomationLanes built over the simulated desktop. The
// lanes, desktop and controller all share one virtual scheduler, so lane threads and reply
// latencies advance only as the test drives time.
class RealLanesPlaybackTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    sim::ScriptableDesktop desktop{scheduler, scheduler.makeExecutor("desktop")};
    sim::MediaApplications apps = sim::addMediaApplications(desktop);
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    NotificationCenter notifications;
    sim::RecordingUserNotifier notifier;
    AutomationLanes lanes{AutomationServices{scheduler, desktop, diagnostics, log, notifications,
                                             notifier, scheduler.mainShared(),
                                             scheduler.makeExecutor("background"), scheduler}};
    // The last argument hands the controller a function that always returns the same fixed string.
    PlaybackController controller{lanes, desktop, scheduler, [] {
                                      return std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
                                  }};

    // Fails the test if the desktop met any script it did not recognise. It then shuts down the
    // desktop and the lanes and drains the scheduler, so their shutdown work completes in virtual
    // time.
    void TearDown() override {
        EXPECT_TRUE(desktop.unrecognisedScripts().empty());
        desktop.shutdown();
        lanes.shutdown();
        scheduler.runUntilIdle();
    }

    // Starts the body on the main executor. It then alternates running until idle with 0.5 s
    // advances, at most 120 times (60 s of virtual time), so lane work and delayed replies can
    // finish. An unfinished task fails the expectation and yields an empty optional.
    Reply finish(Async<Reply> body) {
        auto task = Task<Reply>::start(scheduler.mainShared(), std::move(body));
        for (int i = 0; i < 120 && !task.isFinished(); ++i) {
            scheduler.runUntilIdle();
            if (!task.isFinished())
                scheduler.advanceBy(Seconds{0.5});
        }
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? *task.result() : Reply{};
    }
};

TEST_F(RealLanesPlaybackTest, MusicAndSpotifyPauseAndResumeTheSameTrackThroughTheLanes) {
    struct Case {
        const char* bundleID;
        sim::SimPlayer* player;
        const char* track;
    };
    for (const Case c : {Case{"com.apple.Music", &apps.music, "4711"},
                         Case{"com.spotify.client", &apps.spotify, "spotify:track:1"}}) {
        SCOPED_TRACE(c.bundleID);
        c.player->play(c.track, 40.0);
        EXPECT_EQ(finish(controller.pause(c.bundleID)), std::nullopt);
        EXPECT_EQ(c.player->state(), "paused");
        ASSERT_TRUE(controller.playerPause());

        scheduler.advanceBy(Seconds{300.0});
        EXPECT_EQ(finish(controller.resume()), std::nullopt);
        EXPECT_EQ(c.player->state(), "playing");
        EXPECT_EQ(c.player->trackID(), c.track);
        EXPECT_DOUBLE_EQ(c.player->position(), 40.0);
        EXPECT_FALSE(controller.hasPauseRecord());
        c.player->userPause();
    }
    // Only the playback lane was ever started; these pauses never touched the lock lane.
    EXPECT_TRUE(lanes.isStarted(DiagnosticBuffer::Lane::playback));
    EXPECT_FALSE(lanes.isStarted(DiagnosticBuffer::Lane::lock));
}

TEST_F(RealLanesPlaybackTest, BrowsersPauseAndResumeTheirTabThroughTheLanes) {
    for (sim::SimBrowser* browser : {&apps.safari, &apps.chrome}) {
        SCOPED_TRACE(browser->name());
        browser->openWindow(7);
        const auto tab = browser->openTab(7, "https://video.example/watch?v=1");
        sim::SimMediaElement video;
        video.src = "https://video.example/v1.mp4";
        video.playing = true;
        video.time = 30;
        const auto element = browser->addMedia(tab, video);
        desktop.setFrontmostApplication(browser->bundleID());

        EXPECT_EQ(finish(controller.pause(browser->bundleID())), std::nullopt);
        EXPECT_TRUE(browser->media(tab, element).paused);
        ASSERT_TRUE(controller.browserPause());

        scheduler.advanceBy(Seconds{120.0});
        Reply reply = finish(controller.resume());
        // Resume is retried up to five times, one second apart, as long as the record remains,
        // because a browser resume may first answer with a status and keep its record.
        for (int i = 0; i < 5 && controller.hasPauseRecord(); ++i) {
            scheduler.advanceBy(Seconds{1.0});
            reply = finish(controller.resume());
        }
        EXPECT_FALSE(controller.hasPauseRecord());
        EXPECT_FALSE(browser->media(tab, element).paused);
        browser->closeWindow(7);
    }
}

TEST_F(RealLanesPlaybackTest, APlayerThatNeverAnswersTimesOutOnTheLaneAndSaysSo) {
    apps.music.play("4711", 10.0);
    // A 30 s latency runs past the script's timeout but stays within finish()'s 60 s limit, so the
    // timeout status is what comes back.
    apps.music.setReplyLatency(Seconds{30.0});
    const Reply status = finish(controller.pause("com.apple.Music"));
    EXPECT_EQ(status, "Player Apple Event timed out (-1712). No success was confirmed.");
    EXPECT_EQ(controller.lastEventError(), -1712);
    EXPECT_FALSE(controller.hasPauseRecord());
    // The timeout is also logged in the diagnostics buffer, against the playback lane.
    const auto events = diagnostics.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, -1712);
    EXPECT_EQ(events.back().lane, DiagnosticBuffer::Lane::playback);
}

}  // namespace
}  // namespace sentrel
