#pragma once

// The engine world (EngineWorld) with a camera presence manager on the simulated camera and a
// face profile in a memory keychain: the shared objects the popover, the preferences window and
// the shell work with. One virtual timeline; its main executor is the test's thread.

#include <functional>
#include <memory>
#include <string>

#include "core/actions/EngineWorld.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::test {

struct CameraWorld {
    // `prepare` sets the stored settings up before the settings store loads them.
    explicit CameraWorld(const std::function<void(sim::InMemoryKeyValueStore&)>& prepare = {})
        : engine(prepare) {
        manager = CameraPresenceManager::create(
            virtualTimeDependencies(engine.scheduler, camera, vision, faceProfile));
        manager->setSettings(engine.settings);
    }
    ~CameraWorld() {
        // Pending work may hold the manager; let it go before the camera and the scheduler.
        if (!manager)
            return;
        manager->stopMonitoring(false);
        engine.scheduler.runUntilIdle();
        manager.reset();
    }
    CameraWorld(const CameraWorld&) = delete;
    CameraWorld& operator=(const CameraWorld&) = delete;

    SettingsManager& settings() { return *engine.settings; }

    EngineWorld engine;
    std::shared_ptr<sim::SimCamera> camera =
        std::make_shared<sim::SimCamera>(engine.scheduler.makeExecutor("platform.camera"));
    std::shared_ptr<sim::ScriptedFaceVision> vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;
    std::shared_ptr<FaceEnrollmentManager> faceProfile =
        std::make_shared<FaceEnrollmentManager>(keychain);
    std::shared_ptr<CameraPresenceManager> manager;
};

}  // namespace sentrel::test
