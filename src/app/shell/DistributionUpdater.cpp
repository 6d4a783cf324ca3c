#include "app/shell/DistributionUpdater.hpp"

#include <QMessageBox>

namespace sentrel {
namespace {

class DistributionUpdaterController final : public UpdaterController {
public:
    void checkForUpdates() override {
        // Not modal: the status menu and the popover stay usable while it shows.
        auto* box = new QMessageBox(QMessageBox::Information, DistributionUpdater::checkTitle(),
                                    DistributionUpdater::checkText(), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("sentrelUpdateInformation"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
};

}  // namespace

QString DistributionUpdater::checkTitle() {
    return QStringLiteral("Check for Updates");
}

QString DistributionUpdater::checkText() {
    return QStringLiteral(
        "Sentrel is updated through your distribution's packages. Use your system's software "
        "updates to get the latest version.");
}

std::unique_ptr<UpdaterController> DistributionUpdater::startStandardController() {
    return std::make_unique<DistributionUpdaterController>();
}

}  // namespace sentrel
