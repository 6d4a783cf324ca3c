#pragma once

#include <QString>

#include <memory>

#include "core/ports/Updater.hpp"

namespace sentrel {

// Updates on a Linux desktop come from the distribution's packages, so the standard controller
// downloads, installs and runs nothing. Asked to check, it tells the user so in a message box.
class DistributionUpdater final : public Updater {
public:
    static QString checkTitle();
    static QString checkText();

    std::unique_ptr<UpdaterController> startStandardController() override;
};

}  // namespace sentrel
