#include "app/menubar/CameraPrivacySettings.hpp"

#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/session/DesktopSession.hpp"

namespace sentrel {

DesktopCameraPrivacySettings::DesktopCameraPrivacySettings(QStringList searchPaths,
                                                           std::optional<QString> desktop)
    : searchPaths_(std::move(searchPaths)), desktop_(std::move(desktop)) {}

std::optional<SettingsLink> DesktopCameraPrivacySettings::cameraPrivacyLink() const {
    const QString desktop = desktop_.value_or(
        QString::fromStdString(linux_platform::DesktopSession::ofThisProcess().desktop));
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!names.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return std::nullopt;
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
