// From the camera to the desktop: simulated camera frames, the camera presence manager with its
// frame analysis on a scripted face detector, the action engine behind PresenceActions and the
// departure callback, the real automation lanes and the simulated desktop, all in virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/actions/RealLanesWorld.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::test {
namespace {

// Every analysed frame shows `count` faces to the face detector.
void showFaces(sim::SimCamera& camera, sim::ScriptedFaceVision& vision, int count) {
    camera.setFramesCarryImage(true);
    FaceObservation face;
    face.boundingBox = NormalizedRect{0.3, 0.3, 0.4, 0.4};
    vision.setOutcome(
        VisionOutcome::faces(std::vector<FaceObservation>(static_cast<std::size_t>(count), face)));
}

struct PresenceToActionsWorld {
    PresenceToActionsWorld() {
        CameraDevice builtIn;
        builtIn.uniqueID = "builtin";
        builtIn.localizedName = "FaceTime HD Camera";
        builtIn.deviceType = CameraDeviceType::builtInWideAngle;
        camera->addDevice(builtIn);
        camera->setFrameInterval(Seconds{0.1});
        showFaces(*camera, *vision, 1);

        manager = CameraPresenceManager::create(
            virtualTimeDependencies(w.scheduler, camera, vision, faceProfile));
        // What the application delegate wires when launching has finished.
        manager->setSettings(w.settings);
        manager->setPresenceActions(w.engine);
        manager->onTrigger = ActionEngine::departureCallback(w.engine);
    }

    ~PresenceToActionsWorld() {
        w.at(w.elapsed(), [this] { manager->stopMonitoring(false); });
        manager.reset();
    }

    PresenceState::Kind presence() const { return manager->presenceState.get().kind(); }

    RealLanesWorld w;
    std::shared_ptr<sim::SimCamera> camera = std::make_shared<sim::SimCamera>(w.platform);
    std::shared_ptr<sim::ScriptedFaceVision> vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;
    std::shared_ptr<FaceEnrollmentManager> faceProfile =
        std::make_shared<FaceEnrollmentManager>(keychain);
    std::shared_ptr<CameraPresenceManager> manager;
};

// The user walks away from Music: after the 15-second sensitivity time Watch pauses the track and
// Shield locks the session. Back in front of the camera, the track waits for the screen to be
// unlocked and then plays on from where it stopped.
TEST(PresenceToActionsTest, LeavingPausesAndLocksAndComingBackResumesAfterTheUnlock) {
    PresenceToActionsWorld p;
    RealLanesWorld& w = p.w;
    w.musicWithWatchAndShield("4711");
    w.at(0.0, [&p] { p.manager->startMonitoring(); });
    w.advanceTo(10.0);
    EXPECT_TRUE(p.manager->isMonitoring.get());
    EXPECT_EQ(p.presence(), PresenceState::Kind::present);

    showFaces(*p.camera, *p.vision, 0);  // gone from 10 s on
    w.advanceTo(24.9);
    EXPECT_EQ(p.presence(), PresenceState::Kind::absent);
    EXPECT_TRUE(w.desktop.records().empty());
    EXPECT_EQ(w.apps.music.state(), "playing");

    w.advanceTo(30.0);
    EXPECT_EQ(p.presence(), PresenceState::Kind::triggered);
    EXPECT_EQ(w.apps.music.state(), "paused");
    const double pausedAt = w.apps.music.position();
    EXPECT_GE(pausedAt, 40.0 + 25.0);
    EXPECT_TRUE(w.sessionLocked());
    EXPECT_EQ(w.status(), "macOS confirmed the screen lock.");

    showFaces(*p.camera, *p.vision, 1);  // back at 40 s, in front of the lock screen
    w.advanceTo(45.0);
    EXPECT_EQ(p.presence(), PresenceState::Kind::present);
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.apps.music.state(), "paused");

    w.session.setLocked(false);
    w.advanceTo(47.0);
    EXPECT_EQ(w.apps.music.state(), "playing");
    EXPECT_EQ(w.apps.music.trackID(), "4711");
    EXPECT_EQ(w.apps.music.scriptedPlays(), 1);
    const auto played = w.spansOf<PlayerGuardedPlayIntent>();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_GE(played[0].start, 45.0);
    EXPECT_NEAR(w.apps.music.position(), pausedAt + (47.0 - played[0].end), 1e-6);
    EXPECT_EQ(w.shortcuts.runNames(), std::vector<std::string>{"Sentrel Lock"});
    EXPECT_EQ(w.status(), "");
}

}  // namespace
}  // namespace sentrel::test
