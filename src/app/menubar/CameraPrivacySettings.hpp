#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace sentrel {

// How the desktop's settings are opened on the camera privacy page: a program started with an
// argument list, never through a shell.
struct SettingsLink {
    QString program;
    QStringList arguments;

    friend bool operator==(const SettingsLink&, const SettingsLink&) = default;
};

// The desktop's camera privacy settings, which the popover's camera banner opens. Main thread.
class CameraPrivacySettings {
public:
    virtual ~CameraPrivacySettings() = default;

    // The link to the camera privacy page; none when this desktop has no such page.
    virtual std::optional<SettingsLink> cameraPrivacyLink() const = 0;
    // Opens the link; whether that worked is not reported.
    virtual void open(const SettingsLink& link) = 0;
};

// GNOME's settings application has a camera privacy panel ("gnome-control-center camera"); other
// desktops offer none (KDE among them), so there the link does not exist. The panel opens only
// inside a GNOME session: the link exists when the session's desktop (XDG_CURRENT_DESKTOP, a
// colon-separated list) names GNOME and the program is on the PATH (or in `searchPaths`, when
// given). Both are looked at each time the link is built.
class DesktopCameraPrivacySettings final : public CameraPrivacySettings {
public:
    // `desktop`: the session's desktop names as XDG_CURRENT_DESKTOP gives them; none reads the
    // variable.
    explicit DesktopCameraPrivacySettings(QStringList searchPaths = {},
                                          std::optional<QString> desktop = std::nullopt);

    std::optional<SettingsLink> cameraPrivacyLink() const override;
    void open(const SettingsLink& link) override;

    static constexpr const char* kSettingsProgram = "gnome-control-center";
    static constexpr const char* kCameraPanel = "camera";

private:
    QStringList searchPaths_;
    std::optional<QString> desktop_;
};

}  // namespace sentrel
