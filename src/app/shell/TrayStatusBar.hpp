#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/StatusIconImage.hpp"
#include "core/ports/StatusBar.hpp"

#include <QMenu>

namespace sentrel {

class TrayStatusItem;

// The status item's button as a tray icon. The tray cannot make an icon translucent, so the
// opacity is drawn into the icon's image, and named by the symbolic theme icon of that opacity
// for trays that show icons by name (and recolour them to the panel's text); it has no
// accessibility label or value either, so both go into the tooltip. A left click (the tray's
// trigger) arrives as a left mouse-up and a right click (its context request) as a right mouse-up;
// most trays send both on the press.
class TrayStatusButton final : public QObject, public StatusBarButton {
    Q_OBJECT
public:
    TrayStatusButton(TrayStatusItem& item, QSystemTrayIcon& icon);

    bool setImage(const std::string& name, double side, bool isTemplate) override;
    void setAlphaValue(double alpha) override;
    double alphaValue() const override { return alpha_; }
    void setAccessibilityLabel(const std::string& label) override;
    void setAccessibilityValue(const std::string& value) override;
    void setAction(std::function<void(StatusButtonEvent)> action) override;
    std::optional<ScreenRect> screenFrame() const override;
    void performClick() override;

    // The icon image drawn for an opacity (null without an image), for tests and the benchmark.
    QImage currentImage() const;
    // Where the tray said the current click happened (StatusNotifierItem trays), if it did.
    std::optional<QPoint> clickPosition() const { return clickPosition_; }

private:
    TemplateColors colors() const;
    void redraw();
    void updateToolTip();
    void activated(QSystemTrayIcon::ActivationReason reason);

    TrayStatusItem& item_;
    QSystemTrayIcon& icon_;
    QString imageName_;
    int imageSide_ = 0;
    bool isTemplate_ = false;
    double alpha_ = 1.0;
    QString accessibilityLabel_;
    QString accessibilityValue_;
    std::function<void(StatusButtonEvent)> action_;
    QHash<int, QIcon> icons_;  // by opacity in thousandths
    std::optional<QPoint> clickPosition_;
};

class TrayStatusItem final : public StatusItem {
public:
    // The icon and its button exist whether or not a tray runs yet: at login the tray often
    // starts after Sentrel, and the icon docks in it when it appears.
    TrayStatusItem();
    ~TrayStatusItem() override;

    StatusBarButton* button() override { return button_.get(); }
    void setMenu(std::optional<std::vector<StatusMenuItem>> menu) override;

    // Opens the attached menu where the tray said it was clicked, else at the pointer; false
    // when none is attached.
    bool openAttachedMenu();
    QSystemTrayIcon* trayIcon() const { return icon_.get(); }
    // The menu opened last, while it is open.
    QMenu* openMenu() const { return openMenu_; }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayStatusButton> button_;
    std::optional<std::vector<StatusMenuItem>> menu_;
    QPointer<QMenu> openMenu_;
};

// The system tray as the status bar.
class TrayStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> makeStatusItem(double length) override;
    // Whether a tray runs now (only for telling the user; the items dock when one starts).
    static bool trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
};

}  // namespace sentrel
