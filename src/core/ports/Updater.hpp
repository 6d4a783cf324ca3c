#pragma once

#include <memory>

namespace sentrel {

// The application's self-update controller.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    // The user asked to check for updates (the status menu's "Check for Updates…").
    virtual void checkForUpdates() = 0;
};

// Creates the standard controller with its updater started.
class Updater {
public:
    virtual ~Updater() = default;
    virtual std::unique_ptr<UpdaterController> startStandardController() = 0;
};

}  // namespace sentrel
