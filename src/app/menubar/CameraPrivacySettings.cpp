#include "app/menubar/CameraPrivacySettings.hpp"

#include <QProcess>
#include <QStandardPaths>

namespace sentrel {

DesktopCameraPrivacySettings::DesktopCameraPrivacySettings(QStringList searchPaths)
    : searchPaths_(std::move(searchPaths)) {}

std::optional<SettingsLink> DesktopCameraPrivacySettings::cameraPrivacyLink() const {
    // An absolute path, so the process start does not search again.
    const QString program =
        QStandardPaths::findExecutable(QString::fromLatin1(kSettingsProgram), searchPaths_);
    if (program.isEmpty())
        return std::nullopt;
    return SettingsLink{program, {QString::fromLatin1(kCameraPanel)}};
}

void DesktopCameraPrivacySettings::open(const SettingsLink& link) {
    // Detached: the settings window outlives nothing of ours and is never waited for.
    QProcess::startDetached(link.program, link.arguments);
}

}  // namespace sentrel
