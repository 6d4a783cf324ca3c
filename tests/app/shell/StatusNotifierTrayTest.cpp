// The tray icon on a StatusNotifierItem tray (KDE, GNOME's AppIndicator): the test runs on a
// private session bus (dbus-run-session) with a stand-in tray, the StatusNotifierWatcher, served
// from a thread of its own, and clicks the icon through the item's D-Bus interface as a tray
// does, with the position of the click.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMenu>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/shell/TrayStatusBar.hpp"

namespace sentrel {

// The tray's registry of items, as a desktop's tray host offers it.
class StandInWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return host_; }
    // Whether a host is registered with this watcher (one is unless told otherwise).
    void setHostRegistered(bool registered) { host_ = registered; }
    int protocolVersion() const { return 0; }
    QStringList items() const {
        const std::lock_guard lock(mutex_);
        return items_;
    }

    // Who registered an item: the connection that called (the item's object lives there).
    QString registeredBy() const {
        const std::lock_guard lock(mutex_);
        return caller_;
    }

Q_SIGNALS:
    void StatusNotifierHostRegistered();

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        const std::lock_guard lock(mutex_);
        items_.push_back(service);
        caller_ = message.service();
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    std::atomic<bool> host_{true};
    mutable std::mutex mutex_;
    QStringList items_;
    QString caller_;
};

namespace {

template <class F>
bool waitFor(F done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The stand-in tray, on a connection and a thread of its own, so that Qt's own blocking
// questions to it from the test's thread are answered. The watcher owns its name from the start.
class StandInTray {
public:
    static constexpr const char* kName = "org.kde.StatusNotifierWatcher";

    explicit StandInTray(bool hostRegistered = true)
        : connection_(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"))) {
        watcher_.setHostRegistered(hostRegistered);
        up_ = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                                         QDBusConnection::ExportAllContents);
        watcher_.moveToThread(&thread_);
        thread_.start();
        up_ = up_ && connection_.registerService(QString::fromLatin1(kName));
    }
    ~StandInTray() {
        connection_.unregisterService(QString::fromLatin1(kName));
        connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
        thread_.quit();
        thread_.wait();
    }
    StandInTray(const StandInTray&) = delete;
    StandInTray& operator=(const StandInTray&) = delete;

    bool up() const { return up_; }
    StandInWatcher& watcher() { return watcher_; }
    QDBusConnection& connection() { return connection_; }

private:
    QThread thread_;
    QDBusConnection connection_;
    StandInWatcher watcher_;
    bool up_ = false;
};

TEST(StatusNotifierTrayTest, ThePopoverAndTheMenuOpenWhereTheTraySaysItWasClicked) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    StandInTray stand;
    ASSERT_TRUE(stand.up());
    auto& tray = stand.connection();
    StandInWatcher* watcher = &stand.watcher();

    ASSERT_TRUE(TrayStatusBar::trayAvailable());
    TrayStatusBar bar;
    auto item = bar.makeStatusItem(30);
    auto* button = static_cast<TrayStatusButton*>(item->button());
    ASSERT_TRUE(button->setImage("mirel.menubar", 22, true));
    // The item registers with the tray.
    QString itemService;
    ASSERT_TRUE(waitFor([&] {
        itemService = watcher->registeredBy();
        return !itemService.isEmpty();
    })) << "the icon did not register as a StatusNotifierItem";
    // In a Wayland session, with the tray already there at start, nothing waits.
    {
        TrayStatusBar waylandBar(TrayStatusBar::Icons::whenStatusNotifierHostAppears);
        EXPECT_FALSE(waylandBar.waitingForTray());
        auto waylandItem = waylandBar.makeStatusItem(30);
        EXPECT_NE(static_cast<TrayStatusItem*>(waylandItem.get())->trayIcon(), nullptr);
    }
    // No icon geometry on such a tray.
    auto* tray_item = static_cast<TrayStatusItem*>(item.get());
    EXPECT_TRUE(tray_item->trayIcon()->geometry().isEmpty());

    std::vector<std::optional<ScreenRect>> frames;
    std::vector<StatusButtonEvent> events;
    button->setAction([&](StatusButtonEvent event) {
        events.push_back(event);
        frames.push_back(button->screenFrame());
        if (event == StatusButtonEvent::rightMouseUp) {
            item->setMenu(std::vector<StatusMenuItem>{{"Quit Sentrel", "q", [] {}}});
            button->performClick();
            item->setMenu(std::nullopt);
        }
    });
    const auto click = [&](const char* method, int x, int y) {
        auto call = QDBusMessage::createMethodCall(
            itemService, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(method));
        call << x << y;
        tray.asyncCall(call);
    };

    click("Activate", 1100, 4);
    ASSERT_TRUE(waitFor([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0], StatusButtonEvent::leftMouseUp);
    ASSERT_TRUE(frames[0]);
    EXPECT_EQ(frames[0]->x, 1100);
    EXPECT_EQ(frames[0]->y, 4);

    click("ContextMenu", 900, 10);
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], StatusButtonEvent::rightMouseUp);
    QMenu* menu = tray_item->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), QPoint(900, 10));
    menu->close();
}

// A tray host that starts after Sentrel, as GNOME's AppIndicator extension enabled later, or
// KDE's watcher that is up before the panel registers as a host. Qt decides once per process,
// with the first icon, whether icons go to a StatusNotifierItem host: an icon made before one
// exists would never show in a Wayland session. Run alone in its process, so that nothing has
// made Qt decide before.
TEST(TrayHostStartsLaterTest, TheIconIsMadeOnlyOnceAHostIsThereAndThenRegistersWithIt) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(StandInTray::kName)));

    TrayStatusBar bar(TrayStatusBar::Icons::whenStatusNotifierHostAppears);
    EXPECT_TRUE(bar.waitingForTray());
    int appearances = 0;
    bar.onTrayAppeared([&] { ++appearances; });
    auto item = bar.makeStatusItem(30);
    auto* trayItem = static_cast<TrayStatusItem*>(item.get());
    auto* button = static_cast<TrayStatusButton*>(item->button());
    ASSERT_NE(button, nullptr);
    // The button takes everything while there is no icon to put it on.
    ASSERT_TRUE(button->setImage("mirel.menubar", 22, true));
    button->setAlphaValue(0.3);
    button->setAccessibilityLabel("Sentrel");
    button->setAccessibilityValue("Monitoring paused");
    std::vector<StatusButtonEvent> events;
    button->setAction([&](StatusButtonEvent event) { events.push_back(event); });
    EXPECT_FALSE(button->screenFrame());
    QCoreApplication::processEvents();
    EXPECT_EQ(trayItem->trayIcon(), nullptr);

    // First the watcher alone, with no host registered with it: still no icon.
    StandInTray stand(false);
    ASSERT_TRUE(stand.up());
    auto& tray = stand.connection();
    StandInWatcher* watcher = &stand.watcher();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(trayItem->trayIcon(), nullptr);
    EXPECT_TRUE(bar.waitingForTray());
    EXPECT_EQ(appearances, 0);

    // Then a host registers: the icon is made with all the button holds, once.
    watcher->setHostRegistered(true);
    QMetaObject::invokeMethod(watcher, [w = watcher] { Q_EMIT w->StatusNotifierHostRegistered(); });
    ASSERT_TRUE(waitFor([&] { return trayItem->trayIcon() != nullptr; }))
        << "no icon after a host registered";
    EXPECT_FALSE(bar.waitingForTray());
    EXPECT_EQ(appearances, 1);
    QSystemTrayIcon* icon = trayItem->trayIcon();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->icon().name(), QStringLiteral("com.tallowmere.sentrel-30-symbolic"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Sentrel\nMonitoring paused"));

    // Qt went the StatusNotifierItem way: the icon registers with the watcher.
    QString itemService;
    ASSERT_TRUE(waitFor([&] {
        itemService = watcher->registeredBy();
        return !itemService.isEmpty();
    })) << "the icon did not register as a StatusNotifierItem";
    EXPECT_TRUE(TrayStatusBar::trayAvailable());
    // Clicks on it reach the button's action.
    auto click = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                QStringLiteral("org.kde.StatusNotifierItem"),
                                                QStringLiteral("Activate"));
    click << 500 << 3;
    tray.asyncCall(click);
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), StatusButtonEvent::leftMouseUp);

    // Items made from now on get their icon at once.
    auto later = bar.makeStatusItem(30);
    EXPECT_NE(static_cast<TrayStatusItem*>(later.get())->trayIcon(), nullptr);
}

}  // namespace
}  // namespace sentrel

#include "StatusNotifierTrayTest.moc"
