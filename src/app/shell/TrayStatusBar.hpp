#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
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
    explicit TrayStatusButton(TrayStatusItem& item);

    // The tray icon this button draws into, once it exists; until then the button keeps what it
    // is given and the icon gets all of it when it comes.
    void attach(QSystemTrayIcon& icon);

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
    QSystemTrayIcon* icon_ = nullptr;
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
    enum class Icon { now, later };

    // The icon and its button exist whether or not a tray runs yet: at login the tray often
    // starts after Sentrel, and the icon docks in it when it appears. With Icon::later only the
    // button exists until makeIcon().
    explicit TrayStatusItem(Icon icon = Icon::now);
    ~TrayStatusItem() override;

    // Makes the tray icon, if it is not made yet.
    void makeIcon();

    StatusBarButton* button() override { return button_.get(); }
    void setMenu(std::optional<std::vector<StatusMenuItem>> menu) override;

    // Opens the attached menu where the tray said it was clicked, else at the pointer; false
    // when none is attached.
    bool openAttachedMenu();
    // The tray icon; null until it is made.
    QSystemTrayIcon* trayIcon() const { return icon_.get(); }
    // The menu opened last, while it is open.
    QMenu* openMenu() const { return openMenu_; }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayStatusButton> button_;
    std::optional<std::vector<StatusMenuItem>> menu_;
    QPointer<QMenu> openMenu_;
};

// Whether a StatusNotifierItem tray host has been on the session bus: the name
// org.kde.StatusNotifierWatcher has an owner that says a host is registered with it (what Qt
// itself asks before it shows icons that way). Once there, it counts as there for good: Qt's
// icons register again by themselves when the watcher restarts.
class StatusNotifierHostWatch final : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierHostWatch(const QDBusConnection& bus);

    bool present() const { return present_; }

Q_SIGNALS:
    // A host is there, for the first time since the watch began (not sent when one was there
    // from the start).
    void appeared();

private Q_SLOTS:
    void hostRegistered();

private:
    void ask();
    void answered(bool registered);

    QDBusConnection bus_;
    QDBusServiceWatcher names_;
    bool present_ = false;
};

// The system tray as the status bar.
class TrayStatusBar final : public StatusBar {
public:
    // Qt chooses how it shows tray icons once per process, when the first one is made or the
    // first question about trays is asked: as a StatusNotifierItem when a tray host is on the
    // session bus, else in the X11 tray. A Wayland session has only the first, so there
    // (Icons::whenStatusNotifierHostAppears) the icons are made only once a host is there; until
    // then no one asks Qt about trays either. On X11 (Icons::atOnce) the icons are made at once
    // and dock in whichever tray starts.
    enum class Icons { atOnce, whenStatusNotifierHostAppears };

    explicit TrayStatusBar(Icons icons = Icons::atOnce,
                           const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~TrayStatusBar() override;

    std::unique_ptr<StatusItem> makeStatusItem(double length) override;

    // Whether the icons wait for a StatusNotifierItem host that is not there yet.
    bool waitingForTray() const;
    // Runs `appeared` when the awaited host appears (never when none is awaited).
    void onTrayAppeared(std::function<void()> appeared);

    // Whether a tray runs now (only for telling the user; the items dock when one starts). Not
    // to be asked while waitingForTray(): the question itself makes Qt's choice.
    static bool trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    std::unique_ptr<StatusNotifierHostWatch> host_;
};

}  // namespace sentrel
