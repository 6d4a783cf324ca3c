#pragma once

// The popover over the real shared objects of CameraWorld (tests/core/engine): the settings
// store, the action engine and a camera presence manager on the simulated camera, all on one
// virtual timeline whose main executor is this thread, like Qt's.

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/menubar/MenuBarView.hpp"
#include "core/actions/CameraWorld.hpp"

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

struct PopoverWorld : CameraWorld {
    PopoverWorld() {
        camera->setFrameInterval(Seconds{0.1});
        view = std::make_unique<MenuBarView>(MenuBarEnvironment{
            *engine.settings, *manager, *engine.engine, privacy, [this] { ++preferencesOpened; }});
    }
    ~PopoverWorld() { view.reset(); }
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

    RecordingPrivacySettings privacy;
    int preferencesOpened = 0;
    std::unique_ptr<MenuBarView> view;
};

}  // namespace sentrel::test
