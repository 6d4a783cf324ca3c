#pragma once

#include <QCoreApplication>

#include <memory>

#include "app/windows/preferences/PreferencesView.hpp"
#include "core/windows/PreferencesWorld.hpp"

namespace sentrel::test {

// The preferences window's content over the shared objects of PreferencesWorld.
struct PreferencesViewWorld : PreferencesWorld {
    PreferencesEnvironment environment() {
        return PreferencesEnvironment{settings(),  *manager,   *engine.engine,
                                      diagnostics, systemInfo, shortcuts,
                                      clipboard,   opener,     main()};
    }
    std::unique_ptr<PreferencesView> makeView() {
        return std::make_unique<PreferencesView>(environment());
    }
    // Lets the core's due work run, then the view's turn of the event loop.
    void pump() {
        run();
        QCoreApplication::processEvents();
        run();
    }
};

}  // namespace sentrel::test
