// Launch wiring: the order of the first main-queue turns, what starts monitoring afterwards, the
// global shortcut, sleep and wake, becoming active and reopen.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/shell/ShellWorld.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {
namespace {

void completedOnboarding(sim::InMemoryKeyValueStore& defaults) {
    defaults.set("hasCompletedOnboarding", true);
    defaults.clearWrites();
}

// Records, in order, what reaches the status button, each start-monitoring request (every
// request that finds monitoring unwanted clears `cameraStatus` exactly once) and onboarding.
struct LaunchTrace {
    explicit LaunchTrace(ShellWorld& w) {
        w.statusBar.buttonTrace = [this](const std::string& e) { events.push_back(e); };
        starts = w.manager->cameraStatus.publisher().dropFirst().sink(
            [this](const auto&) { events.push_back("start"); });
        w.onOnboarding = [this] { events.push_back("onboarding"); };
    }
    std::size_t count(const std::string& e) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), e));
    }
    std::vector<std::string> events;
    Subscription starts;
};

TEST(AppDelegateLaunchTest, FirstDeliveriesRunInTableOrderAndOnboardingOpensAfterThem) {
    ShellWorld world;
    LaunchTrace trace(world);
    world.launch();
    world.settle();

    // Launch itself draws the status item once; then the queued deliveries: appearance (#1),
    // icon for the current state (#2), starts for detection (#3), the enrolled flag (#4) and the
    // modes (#5, followed by the appearance); onboarding comes right after them.
    const std::vector<std::string> expected{
        "alpha 0.3",
        "value Monitoring paused",  // launch
        "alpha 0.3",
        "value Monitoring paused",  // #1
        "alpha 0.3",                // #2 (monitoring is off)
        "start",                    // #3
        "start",                    // #4
        "start",
        "alpha 0.3",
        "value Monitoring paused",  // #5
        "onboarding",
    };
    ASSERT_GE(trace.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(
                  trace.events.begin(),
                  trace.events.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(world.trace, std::vector<std::string>{"onboarding"});
    EXPECT_EQ(AppDelegate::shared(), world.delegate.get());
}

TEST(AppDelegateLaunchTest, ALaterLaunchRequestsMonitoringThreeTimesAndNothingElse) {
    ShellWorld world(completedOnboarding);
    LaunchTrace trace(world);
    world.launch();
    world.settle();
    EXPECT_EQ(trace.count("start"), 3u);
    EXPECT_TRUE(world.trace.empty());  // no onboarding

    // Neither time (the 60-second timer, active hours off) nor anything else starts it again.
    world.advance(600);
    EXPECT_EQ(trace.count("start"), 3u);
    EXPECT_EQ(world.updater.started, 1);
    EXPECT_TRUE(world.shortcuts.hasAction(kToggleDetectionShortcut));
}

TEST(AppDelegateLaunchTest, ActiveHoursChangesAndTheirTimerRequestMonitoring) {
    ShellWorld world(completedOnboarding);
    LaunchTrace trace(world);
    world.launch();
    world.settle();
    ASSERT_EQ(trace.count("start"), 3u);

    // While active hours are off, changing them still delivers (the first value was skipped).
    world.settings().activeHoursStart = 9;
    world.settle();
    EXPECT_EQ(trace.count("start"), 4u);

    world.settings().activeHoursEnabled = true;
    world.settle();
    EXPECT_EQ(trace.count("start"), 5u);

    // The repeating timer fires every 60 seconds from launch and requests a start while the
    // active hours are on.
    world.advance(60);
    EXPECT_EQ(trace.count("start"), 6u);
    world.advance(60);
    EXPECT_EQ(trace.count("start"), 7u);
    world.settings().activeHoursEnabled = false;
    world.settle();
    const auto afterSwitchOff = trace.count("start");
    world.advance(120);
    EXPECT_EQ(trace.count("start"), afterSwitchOff);
}

TEST(AppDelegateLaunchTest, EachModeRuleOrProfileChangeRequestsMonitoring) {
    ShellWorld world(completedOnboarding);
    LaunchTrace trace(world);
    world.launch();
    world.settle();
    trace.events.clear();

    world.settings().faceRecognitionEnabled = true;
    world.settle();
    world.settings().appRules = AppRules{{"com.apple.Safari", AppRuleMode::disabled}};
    world.settle();
    world.faceProfile->isEnrolled = true;
    world.settle();
    EXPECT_EQ(trace.count("start"), 3u);
}

TEST(AppDelegateLaunchTest, TheShortcutTogglesDetectionTwiceWithTwoStoredWrites) {
    ShellWorld world(completedOnboarding);
    world.shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D");
    LaunchTrace trace(world);
    world.launch();
    world.settle();
    ASSERT_TRUE(world.settings().detectionEnabled.get());
    world.engine.defaults.clearWrites();
    const auto startsBefore = trace.count("start");

    ASSERT_TRUE(world.shortcuts.pressAndRelease(kToggleDetectionShortcut));
    world.settle();
    EXPECT_FALSE(world.settings().detectionEnabled.get());
    ASSERT_TRUE(world.shortcuts.pressAndRelease(kToggleDetectionShortcut));
    world.settle();
    EXPECT_TRUE(world.settings().detectionEnabled.get());

    EXPECT_EQ(writesOf(world.engine.defaults, "detectionEnabled"), 2u);
    EXPECT_EQ(world.engine.defaults.writes().size(), 2u);
    EXPECT_EQ(trace.count("start"), startsBefore + 2);
}

TEST(AppDelegateLaunchTest, SleepKeepsThePausedMediaAndWakeResumesItOnReturn) {
    ShellWorld world([](sim::InMemoryKeyValueStore& d) {
        d.set("hasCompletedOnboarding", true);
        d.set("watchModeEnabled", true);
    });
    world.engine.workspace.front = "com.apple.Music";
    world.launch();
    world.settle();

    world.showFaces(1);
    world.advance(2);
    ASSERT_TRUE(world.manager->isMonitoring.get());
    world.showFaces(0);
    world.advance(20);  // 15 s of absence, then the pause takes 1 s
    ASSERT_TRUE(world.manager->presenceState.get().isTriggered());
    ASSERT_EQ(world.engine.playback.pausedFor, std::vector<std::string>{"com.apple.Music"});
    ASSERT_TRUE(world.engine.playback.record);

    world.sleepWake.sleep();
    world.settle();
    EXPECT_FALSE(world.manager->isMonitoring.get());
    EXPECT_TRUE(world.engine.playback.record);
    EXPECT_TRUE(world.manager->presenceState.get().isTriggered());
    const auto analysedAsleep = world.analysed();
    world.advance(30);
    EXPECT_EQ(world.analysed(), analysedAsleep);  // capture stopped

    world.showFaces(1);
    world.sleepWake.wake();
    world.advance(3);
    EXPECT_TRUE(world.manager->isMonitoring.get());
    EXPECT_TRUE(world.manager->presenceState.get().isPresent());
    EXPECT_EQ(world.engine.playback.resumeTimes.size(), 1u);
    EXPECT_FALSE(world.engine.playback.record);
}

TEST(AppDelegateLaunchTest, BecomingActiveRequestsMonitoringOnceAccessIsGrantedAgain) {
    ShellWorld world([](sim::InMemoryKeyValueStore& d) {
        d.set("hasCompletedOnboarding", true);
        d.set("watchModeEnabled", true);
    });
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::denied);
    world.launch();
    world.settle();
    ASSERT_TRUE(world.manager->cameraPermissionDenied.get());
    ASSERT_FALSE(world.manager->isMonitoring.get());

    struct Case {
        CameraAuthorizationStatus status;
        bool deniedAfter;
        bool monitoringAfter;
    };
    // Still denied, then restricted: nothing starts. Granted: one start, frames flow again.
    for (const Case c : {Case{CameraAuthorizationStatus::denied, true, false},
                         Case{CameraAuthorizationStatus::restricted, true, false},
                         Case{CameraAuthorizationStatus::authorized, false, true}}) {
        world.camera->setAuthorizationStatus(c.status);
        world.showFaces(1);
        world.application.becomeActive();
        world.advance(2);
        EXPECT_EQ(world.manager->cameraPermissionDenied.get(), c.deniedAfter);
        EXPECT_EQ(world.manager->isMonitoring.get(), c.monitoringAfter);
    }
    // Not determined counts as not denied; from not denied nothing is requested.
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
    world.application.becomeActive();
    EXPECT_FALSE(world.manager->cameraPermissionDenied.get());
}

TEST(AppDelegateLaunchTest, ReopenOpensOnlyThePreferences) {
    ShellWorld world(completedOnboarding);
    world.launch();
    world.settle();

    EXPECT_FALSE(world.delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(world.application.policies, std::vector<ActivationPolicy>{ActivationPolicy::regular});
    world.advance(0.19);
    EXPECT_EQ(world.preferences.shows, 0);
    world.advance(0.02);
    EXPECT_EQ(world.preferences.shows, 1);
    EXPECT_EQ(world.application.activations, 1);
    EXPECT_EQ(world.popover.shows, 0);
    EXPECT_TRUE(world.trace.empty());  // no onboarding window
}

TEST(AppDelegateLaunchTest, TheDepartureCallbackReachesTheEngineOnlyWhileTheDelegateLives) {
    ShellWorld world(completedOnboarding);
    world.launch();
    world.settle();
    ASSERT_TRUE(world.manager->onTrigger);
    world.settings().watchModeEnabled = true;
    world.engine.workspace.front = "com.apple.Music";
    world.manager->onTrigger();
    world.advance(2);
    EXPECT_EQ(world.engine.playback.pausedFor.size(), 1u);

    auto trigger = world.manager->onTrigger;
    world.delegate.reset();
    EXPECT_EQ(AppDelegate::shared(), nullptr);
    trigger();
    world.advance(2);
    EXPECT_EQ(world.engine.playback.pausedFor.size(), 1u);
}

}  // namespace
}  // namespace sentrel::test
