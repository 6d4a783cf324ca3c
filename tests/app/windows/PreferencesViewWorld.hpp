#pragma once

#include <QCoreApplication>

#include <memory>

#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "core/viewmodels/PreferencesWorld.hpp"
#include "platform/sim/MemoryAppCatalog.hpp"

namespace sentrel::test {

// The preferences window's content over the shared objects of PreferencesWorld.
struct PreferencesViewWorld : PreferencesWorld {
    PreferencesEnvironment environment() {
        return PreferencesEnvironment{settings(),   *manager,     *engine.engine, diagnostics,
                                      systemInfo,   shortcuts,    clipboard,      opener,
                                      main(),       *faceProfile, engine.privacy, catalog,
                                      cameraPrivacy};
    }
    std::unique_ptr<PreferencesView> makeView() {
        return std::make_unique<PreferencesView>(environment());
    }
    // A desktop without a camera privacy page.
    struct NoCameraPrivacySettings final : CameraPrivacySettings {
        std::optional<SettingsLink> cameraPrivacyLink() const override { return std::nullopt; }
        void open(const SettingsLink&) override {}
    };
    sim::MemoryAppCatalog catalog;
    NoCameraPrivacySettings cameraPrivacy;

    // Lets the core's due work run, then the view's turn of the event loop.
    void pump() {
        run();
        QCoreApplication::processEvents();
        run();
    }
};

}  // namespace sentrel::test
