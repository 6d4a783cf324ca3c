#pragma once

#include <memory>

#include "core/ports/Updater.hpp"

namespace sentrel::sim {

// Counts started controllers and update checks.
class RecordingUpdater final : public Updater {
public:
    std::unique_ptr<UpdaterController> startStandardController() override {
        ++started;
        return std::make_unique<Controller>(*this);
    }

    int started = 0;
    int checks = 0;

private:
    struct Controller final : UpdaterController {
        explicit Controller(RecordingUpdater& updater) : owner_(updater) {}
        void checkForUpdates() override { ++owner_.checks; }
        RecordingUpdater& owner_;
    };
};

}  // namespace sentrel::sim
