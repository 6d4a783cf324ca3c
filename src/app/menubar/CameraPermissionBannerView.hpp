#pragma once

#include <QWidget>

class QLabel;

namespace sentrel {

class CameraAccessHelp;
class CameraPrivacySettings;
class GlassIconBadge;
class PlainTextButton;

// The warning the popover shows while camera access is denied: a glass card with an amber
// warning badge, what is wrong and why it matters, and "Open Settings", which shows what to do
// (CameraAccessHelp) and opens the desktop's camera privacy settings where the desktop has them.
class CameraPermissionBannerView : public QWidget {
    Q_OBJECT
public:
    // The badge beside the texts, and the button under them: beside them it would leave the
    // title too little width for its one line, in the popover and in the preferences alike.
    explicit CameraPermissionBannerView(CameraPrivacySettings& privacySettings,
                                        QWidget* parent = nullptr);

    // Opens the camera privacy settings when a link to them exists; the outcome is ignored.
    void openCameraPrivacySettings();

    GlassIconBadge& badge() const { return *badge_; }
    QLabel& titleLabel() const { return *title_; }
    QLabel& messageLabel() const { return *message_; }
    PlainTextButton& openSettingsButton() const { return *openSettings_; }
    // How to get access, under the texts once "Open Settings" was pressed.
    CameraAccessHelp& accessHelp() const { return *help_; }

    static constexpr qreal kCornerRadius = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kTextSpacing = 2;
    static constexpr int kBadgeSize = 36;
    static constexpr int kBadgeIconSize = 15;
    static constexpr int kTitleSize = 14;
    static constexpr int kMessageSize = 12;
    static constexpr int kButtonSize = 12;

private:
    CameraPrivacySettings& privacySettings_;
    GlassIconBadge* badge_;
    QLabel* title_;
    QLabel* message_;
    PlainTextButton* openSettings_;
    CameraAccessHelp* help_;
};

}  // namespace sentrel
