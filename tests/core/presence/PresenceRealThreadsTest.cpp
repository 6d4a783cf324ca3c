// The camera queues on real threads: frames from a platform thread, session and frame queues of
// their own, the main executor on the test thread, notices posted from the test thread. Meant
// for the ThreadSanitizer build; it asserts only outcomes, never timings.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "PresenceWorld.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel::testing {
namespace {

using namespace std::chrono_literals;

using test::runMainUntil;

TEST(PresenceRealThreadsTest, DepartureReturnAndRestartsAcrossRealQueues) {
    auto main = std::make_shared<RunLoopExecutor>("main");
    auto platform = std::make_shared<ThreadExecutor>("platform");
    std::vector<std::shared_ptr<ThreadExecutor>> queues;
    SystemClock clock;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    auto settings = std::make_shared<SettingsManager>(defaults, loginItem, log, clock);
    settings->watchModeEnabled = true;
    settings->sensitivityTimerPreset = 0;  // the second zero count declares the departure
    auto camera = std::make_shared<sim::SimCamera>(platform);
    camera->addDevice(
        makeCamera("builtin", "FaceTime HD Camera", CameraDeviceType::builtInWideAngle));
    camera->setFrameInterval(Seconds{0.005});
    auto vision = std::make_shared<sim::ScriptedFaceVision>();
    vision->setOutcome(VisionOutcome::faces({faceBox()}));
    sim::InMemorySecretStore keychain;
    auto actions = std::make_shared<RecordingActions>();

    auto manager = CameraPresenceManager::create(test::realThreadDependencies(
        main, queues, clock, camera, vision, std::make_shared<FaceEnrollmentManager>(keychain)));
    manager->setSettings(settings);
    manager->setPresenceActions(actions);
    actions->watch(&manager->presenceState);
    int triggers = 0;
    manager->onTrigger = [&triggers] { ++triggers; };

    main->post([&] { manager->startMonitoring(); });
    ASSERT_TRUE(runMainUntil(*main, [&] { return manager->isMonitoring.get(); }));

    vision->setOutcome(VisionOutcome::faces({}));
    ASSERT_TRUE(runMainUntil(*main, [&] { return triggers == 1; }));
    vision->setOutcome(VisionOutcome::faces({faceBox()}));
    ASSERT_TRUE(runMainUntil(
        *main, [&] { return actions->returns == 1 && manager->presenceState.get().isPresent(); }));

    // Notices from this thread race with stops and starts on main and frames on the queues.
    for (int round = 0; round < 25; ++round) {
        camera->raiseInterruption();
        main->post([&] {
            manager->stopMonitoring(false);
            manager->startMonitoring();
        });
        main->runFor(Seconds{0.01});
    }
    ASSERT_TRUE(runMainUntil(
        *main, [&] { return manager->isMonitoring.get() && camera->isAnySessionRunning(); }));

    main->post([&] { manager->stopMonitoring(false); });
    ASSERT_TRUE(runMainUntil(*main, [&] { return !camera->isAnySessionRunning(); }));
    EXPECT_EQ(triggers, 1);

    // Threads first, so that no queued work runs while the objects it uses go away.
    platform.reset();
    for (auto& queue : queues)
        queue->stop();
    manager.reset();
    queues.clear();
}

}  // namespace
}  // namespace sentrel::testing
