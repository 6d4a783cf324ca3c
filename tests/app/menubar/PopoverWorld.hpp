#pragma once

// The popover over the real shared objects: the settings store, the action engine (simulated
// automation and platform, see tests/core/engine) and a camera presence manager on the simulated
// camera, all on one virtual timeline whose main executor is this thread, like Qt's.

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/menubar/MenuBarView.hpp"
#include "core/engine/EngineWorld.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::test {

// Records what the banner asks of the desktop instead of starting anything.
class RecordingPrivacySettings final : public CameraPrivacySettings {
public:
    std::optional<SettingsLink> cameraPrivacyLink() const override { return link; }
    void open(const SettingsLink& opened) override { opens.push_back(opened); }

    std::optional<SettingsLink> link =
        SettingsLink{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("camera")}};
    std::vector<SettingsLink> opens;
};

struct PopoverWorld {
    PopoverWorld() {
        camera->setFrameInterval(Seconds{0.1});
        CameraPresenceManager::Dependencies deps;
        deps.main = engine.scheduler.mainShared();
        deps.makeSerialExecutor = [this](const std::string& label) {
            return engine.scheduler.makeExecutor(label);
        };
        deps.camera = camera;
        deps.clock = &engine.scheduler;
        deps.faceVision = vision;
        deps.faceEnrollment = faceProfile;
        manager = CameraPresenceManager::create(std::move(deps));
        manager->setSettings(engine.settings);
        view = std::make_unique<MenuBarView>(MenuBarEnvironment{
            *engine.settings, *manager, *engine.engine, privacy, [this] { ++preferencesOpened; }});
    }
    ~PopoverWorld() {
        view.reset();
        // Pending work may hold the manager; let it go before the camera and the scheduler.
        manager->stopMonitoring(false);
        engine.scheduler.runUntilIdle();
        manager.reset();
    }
    PopoverWorld(const PopoverWorld&) = delete;
    PopoverWorld& operator=(const PopoverWorld&) = delete;

    // Lets the core's due work run, then the view's turn of the event loop.
    void pump() {
        engine.scheduler.runUntilIdle();
        QCoreApplication::processEvents();
    }
    void advance(double seconds) {
        engine.scheduler.advanceBy(Seconds{seconds});
        QCoreApplication::processEvents();
    }
    // Shows the popover as a window of its own and lets it lay out.
    void show() {
        view->show();
        pump();
    }

    SettingsManager& settings() { return *engine.settings; }

    EngineWorld engine;
    std::shared_ptr<sim::SimCamera> camera =
        std::make_shared<sim::SimCamera>(engine.scheduler.makeExecutor("platform.camera"));
    std::shared_ptr<sim::ScriptedFaceVision> vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;
    std::shared_ptr<FaceEnrollmentManager> faceProfile =
        std::make_shared<FaceEnrollmentManager>(keychain);
    std::shared_ptr<CameraPresenceManager> manager;
    RecordingPrivacySettings privacy;
    int preferencesOpened = 0;
    std::unique_ptr<MenuBarView> view;
};

}  // namespace sentrel::test
