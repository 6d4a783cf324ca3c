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
    bool hostRegistered() const { return true; }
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

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        const std::lock_guard lock(mutex_);
        items_.push_back(service);
        caller_ = message.service();
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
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

TEST(StatusNotifierTrayTest, ThePopoverAndTheMenuOpenWhereTheTraySaysItWasClicked) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    // The stand-in tray, on a connection and a thread of its own, so that Qt's own blocking
    // questions to it from this thread are answered.
    struct TrayThread : QThread {
        ~TrayThread() override {
            quit();
            wait();
        }
    } trayThread;
    auto tray = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"));
    auto watcher = std::make_unique<StandInWatcher>();
    ASSERT_TRUE(tray.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher.get(),
                                    QDBusConnection::ExportAllContents));
    watcher->moveToThread(&trayThread);
    trayThread.start();
    ASSERT_TRUE(tray.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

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

    tray.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    tray.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
    trayThread.quit();
    trayThread.wait();
}

}  // namespace
}  // namespace sentrel

#include "StatusNotifierTrayTest.moc"
