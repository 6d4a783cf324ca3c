// The whole presence path on real threads and real time: the file camera chosen through
// SENTREL_CAMERA_SOURCE plays photographs from a folder, dlib's detector analyses them on the
// frame queue, and the camera presence manager judges presence on the main run loop with the
// sensitivity time of the settings store.
#include <dlib/image_saver/save_png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/camera/FileCamera.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using TempFolder = platform_testing::TemporaryFolder;

void savePng(const Frame& frame, const fs::path& path) {
    dlib::array2d<dlib::rgb_pixel> image(frame.height, frame.width);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.row(y);
        for (int x = 0; x < frame.width; ++x)
            image[y][x] = dlib::rgb_pixel(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
    }
    dlib::save_png(image, path.string());
}

// Makes `frame` the only picture the camera plays. The new file is moved in whole before the
// old one goes, so the camera never reads half a file and never finds the folder empty.
void play(const Frame& frame, const fs::path& folder, const fs::path& staging, const char* name) {
    const fs::path staged = staging / name;
    savePng(frame, staged);
    std::vector<fs::path> old;
    for (const auto& entry : fs::directory_iterator(folder))
        old.push_back(entry.path());
    fs::rename(staged, folder / name);
    for (const auto& path : old)
        fs::remove(path);
}

using test::drain;
using test::runMainUntil;

TEST(FaceEndToEndTest, AFaceThenAnEmptyRoomLeadToAbsenceAndThenTheDeparture) {
    const auto portrait = test::photoFrame(test::graceHopperPhoto);
    const auto emptyRoom = test::photoFrame(test::coffeePhoto);
    ASSERT_TRUE(portrait && emptyRoom) << "install the packages of scripts/deps/face.txt";
    ASSERT_EQ(portrait->width, 640);
    ASSERT_EQ(portrait->height, 480);
    TempFolder folder;
    TempFolder staging;
    play(*portrait, folder.path(), staging.path(), "face.png");

    ::setenv(linux_platform::FileCamera::kSourceVariable, folder.path().c_str(), 1);
    auto camera = linux_platform::FileCamera::fromEnvironment(15.0);
    ::unsetenv(linux_platform::FileCamera::kSourceVariable);
    ASSERT_NE(camera, nullptr);

    auto main = std::make_shared<RunLoopExecutor>("main");
    std::vector<std::shared_ptr<ThreadExecutor>> queues;
    SystemClock clock;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    sim::InMemorySecretStore keychain;
    auto settings = std::make_shared<SettingsManager>(defaults, loginItem, log, clock);
    settings->watchModeEnabled = true;
    settings->useCustomTimer = true;
    settings->customTimerValue = 2;
    auto actions = std::make_shared<RecordingActions>();

    auto manager = CameraPresenceManager::create(test::realThreadDependencies(
        main, queues, clock, camera, std::make_shared<linux_platform::DlibFaceVision>(),
        std::make_shared<FaceEnrollmentManager>(keychain)));
    manager->setSettings(settings);
    manager->setPresenceActions(actions);
    std::vector<TimePoint> departures;
    manager->onTrigger = [&] { departures.push_back(clock.now()); };
    Recording<PresenceState> states(manager->presenceState);

    main->post([&] { manager->startMonitoring(); });
    ASSERT_TRUE(runMainUntil(*main, [&] {
        return manager->isMonitoring.get() && manager->presenceState.get().isPresent();
    }));
    EXPECT_EQ(manager->detectionError.get(), std::nullopt);

    // The user leaves: nobody in the frames any more.
    play(*emptyRoom, folder.path(), staging.path(), "room.png");
    ASSERT_TRUE(runMainUntil(*main, [&] { return manager->presenceState.get().isAbsent(); }));
    const TimePoint since = *manager->presenceState.get().since();
    EXPECT_TRUE(departures.empty());

    ASSERT_TRUE(runMainUntil(*main, [&] { return !departures.empty(); }));
    EXPECT_EQ(departures.size(), 1u);
    EXPECT_EQ(manager->presenceState.get(), PresenceState::triggered());
    EXPECT_GE(secondsBetween(since, departures[0]), 2.0);
    // One absence, then the departure: no face came back in between.
    const auto absence =
        std::find(states.values.begin(), states.values.end(), PresenceState::absent(since));
    ASSERT_NE(absence, states.values.end());
    ASSERT_EQ(states.values.back(), PresenceState::triggered());
    EXPECT_TRUE(std::all_of(absence, states.values.end() - 1, [&](const PresenceState& state) {
        return state == PresenceState::absent(since);
    }));
    EXPECT_EQ(actions->returns, 0);

    // Back at the desk: the return handler runs and the user is present again.
    play(*portrait, folder.path(), staging.path(), "face-again.png");
    ASSERT_TRUE(runMainUntil(
        *main, [&] { return actions->returns == 1 && manager->presenceState.get().isPresent(); }));
    EXPECT_EQ(departures.size(), 1u);

    main->post([&] { manager->stopMonitoring(false); });
    main->runFor(Seconds{0.2});
    // The session queue stops the camera; then the frame queue finishes the frames it holds (an
    // analysis may still be running), and main takes what they posted. Only then do the threads
    // stop, so that no work runs while the objects it uses go away.
    for (auto& queue : queues)
        drain(*queue);
    main->runFor(Seconds{0.05});
    for (auto& queue : queues)
        queue->stop();
    manager.reset();
    queues.clear();
}

}  // namespace
}  // namespace sentrel::testing
