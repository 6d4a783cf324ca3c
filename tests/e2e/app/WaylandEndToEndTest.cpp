// Sentrel as built, in a Wayland session of the test's own: a private bus with Debian's real
// xdg-desktop-portal in front of a fake backend that grants screenshots, a stand-in for
// Sentrel's GNOME Shell extension that reports the focused application, and a playing MPRIS
// player of that application. The file camera shows an empty room, so Sentrel sees the user
// leave: the departure saves the portal's picture as a screenshot and Watch pauses the player of
// the application the extension reported (the X11 side of such a session knows no front
// application).

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/app/EndToEndDesktop.hpp"
#include "platform/dbus/FakeMprisPlayer.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/linux/wayland/FrontApplicationSources.hpp"
#include "platform/portal/PortalHarness.hpp"

namespace {

using namespace sentrel::e2e;
using sentrel::linux_platform::kGnomeInterface;
using sentrel::linux_platform::kGnomePath;
using sentrel::linux_platform::kGnomeService;
using sentrel::linux_platform::testing::FakePlayer;
using sentrel::platform_testing::BusCall;
using sentrel::platform_testing::FakeBusService;
using sentrel::platform_testing::PortalHarness;
using sentrel::platform_testing::PrivateBus;
using sentrel::platform_testing::variant;

// What Sentrel's GNOME Shell extension serves: the focused application's id.
class StandInShellExtension {
public:
    StandInShellExtension(const std::string& bus, std::string focused)
        : service_(bus, std::string(kGnomeService)), focused_(std::move(focused)) {
        service_.object(kGnomePath).property(kGnomeInterface, "ApplicationId", "s", [this] {
            const std::lock_guard lock(mutex_);
            return g_variant_new_string(focused_.c_str());
        });
        service_.serve();
    }
    ~StandInShellExtension() { service_.close(); }

private:
    FakeBusService service_;
    std::mutex mutex_;
    std::string focused_;
};

// Where Sentrel keeps its screenshots under a data home, and what is there.
QStringList screenshotsIn(const QString& dataHome) {
    QStringList found;
    QDirIterator files(dataHome + QStringLiteral("/sentrel/Screenshots"), {QStringLiteral("*.png")},
                       QDir::Files);
    while (files.hasNext())
        found << files.next();
    return found;
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

TEST(WaylandEndToEndTest, ADepartureSavesThePortalsScreenshotAndWatchPausesTheFrontApplication) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());

    // The desktop's picture as the portal's backend takes it: 4x3, of a colour looked for later.
    PortalHarness desktop;
    const QString shot = QString::fromStdString(
        (desktop.home() / "Pictures/Screenshot from the desktop.png").string());
    int screenshotsTaken = 0;
    bool askedInteractive = true;
    std::mutex backendMutex;
    desktop.backend().deferredMethod(
        "org.freedesktop.impl.portal.Screenshot", "Screenshot", "ossa{sv}", "ua{sv}",
        [&](BusCall call) {
            {
                GVariant* options = nullptr;
                g_variant_get(call.arguments(), "(&o&s&s@a{sv})", nullptr, nullptr, nullptr,
                              &options);
                const auto ownedOptions = variant(options);
                const std::lock_guard lock(backendMutex);
                ++screenshotsTaken;
                gboolean interactive = FALSE;
                askedInteractive = g_variant_lookup(options, "interactive", "b", &interactive) &&
                                   interactive != FALSE;
            }
            QImage picture(4, 3, QImage::Format_RGB32);
            picture.fill(QColor(10, 120, 200));
            picture.save(shot, "PNG");
            const std::string uri = QUrl::fromLocalFile(shot).toString().toStdString();
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
            call.reply(g_variant_new("(ua{sv})", 0u, &results));
        });
    desktop.startScreenshots();

    // Spotify has the focus and plays.
    StandInShellExtension extension(desktop.busAddress(), "spotify.desktop");
    FakePlayer spotify(desktop.busAddress(), "org.mpris.MediaPlayer2.spotify");
    spotify.set("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC", "Playing", 42'000'000);

    // Watch and departure screenshots on, Shield off, a five-second sensitivity.
    const QDir home(QString::fromStdString(desktop.home().string()));
    for (const char* folder : {".config/sentrel", ".local/share", "frames"})
        ASSERT_TRUE(home.mkpath(QString::fromLatin1(folder)));
    QFile defaults(home.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true, "watchModeEnabled": true,
                       "shieldModeEnabled": false, "screenshotOnDeparture": true,
                       "sensitivityTimerPreset": 5})");
    defaults.close();
    // Nobody in front of the camera.
    QImage empty(640, 480, QImage::Format_RGB32);
    empty.fill(QColor(128, 128, 128));
    ASSERT_TRUE(empty.save(home.filePath(QStringLiteral("frames/empty.png"))));

    // The harness put its bus, home and runtime folder into this process's environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString dataHome = home.filePath(QStringLiteral(".local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"),
                       home.filePath(QStringLiteral("frames")));
    // The compatibility server of the session is the test's X server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(
        QStringLiteral("[Sentrel] Desktop session: Wayland session (GNOME)"), 20000))
        << sentrel.report();
    // Without a tray host on the bus it waits for one.
    EXPECT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] Waiting for a system tray"), 20000))
        << sentrel.report();
    EXPECT_FALSE(sentrel.saw(QStringLiteral("extension \"Sentrel focus reporter\" is not running")))
        << sentrel.report();

    // The departure: the player is paused and a screenshot is saved. Both are watched on the
    // fake services and the data home, not timed.
    const bool paused = static_cast<bool>(waitFor(
        [&] {
            sentrel.process().waitForReadyRead(50);
            sentrel.saw(QString());  // keeps what the log said
            return spotify.pauses() > 0 && !screenshotsIn(dataHome).isEmpty();
        },
        120000));
    ASSERT_TRUE(paused) << "pauses: " << spotify.pauses()
                        << ", screenshots: " << screenshotsIn(dataHome).size() << "\n"
                        << sentrel.report() << "\nportal:\n"
                        << desktop.portalLog();

    // Watch paused the player of the front application, once, and said nothing went wrong.
    sentrel.process().waitForReadyRead(1000);
    EXPECT_EQ(spotify.pauses(), 1);
    EXPECT_EQ(spotify.status(), "Paused");
    EXPECT_FALSE(sentrel.saw(QStringLiteral("not a supported player"))) << sentrel.report();

    // The screenshot is the portal's picture, taken without asking at departure, in an
    // owner-only folder and file.
    {
        const std::lock_guard lock(backendMutex);
        EXPECT_EQ(screenshotsTaken, 1);
        EXPECT_FALSE(askedInteractive);
    }
    const auto saved = screenshotsIn(dataHome);
    ASSERT_EQ(saved.size(), 1);
    const QImage image(saved.front());
    ASSERT_FALSE(image.isNull()) << saved.front().toStdString();
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(10, 120, 200));
    EXPECT_EQ(modeOf(saved.front()), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(saved.front()).path()), 0700u);
    EXPECT_FALSE(sentrel.saw(QStringLiteral("Screenshot failed"))) << sentrel.report();

    // Ends cleanly on the session's termination signal.
    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0) << sentrel.errors().toStdString();
}

// A desktop's tray host that starts after Sentrel, as GNOME's AppIndicator extension switched
// on later: the StatusNotifierWatcher, with a host registered, keeping the items that register.
class LateTray {
public:
    explicit LateTray(const std::string& bus)
        : service_(bus, std::string("org.kde.StatusNotifierWatcher")) {
        const char* interface = "org.kde.StatusNotifierWatcher";
        service_.object("/StatusNotifierWatcher")
            .method(interface, "RegisterStatusNotifierItem", "s", "",
                    [this](GVariant* arguments) -> GVariant* {
                        const char* item = nullptr;
                        g_variant_get(arguments, "(&s)", &item);
                        const std::lock_guard lock(mutex_);
                        items_.emplace_back(item);
                        return nullptr;
                    })
            .method(interface, "RegisterStatusNotifierHost", "s", "",
                    [](GVariant*) -> GVariant* { return nullptr; })
            .property(interface, "IsStatusNotifierHostRegistered", "b",
                      [] { return g_variant_new_boolean(TRUE); })
            .property(interface, "ProtocolVersion", "i", [] { return g_variant_new_int32(0); })
            .property(interface, "RegisteredStatusNotifierItems", "as", [this] {
                const std::lock_guard lock(mutex_);
                GVariantBuilder items;
                g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
                for (const auto& item : items_)
                    g_variant_builder_add(&items, "s", item.c_str());
                return g_variant_builder_end(&items);
            });
        service_.serve();
    }
    ~LateTray() { service_.close(); }
    std::vector<std::string> items() const {
        const std::lock_guard lock(mutex_);
        return items_;
    }

private:
    FakeBusService service_;
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

// In a Wayland session Qt can show the icon only on a StatusNotifierItem tray, and decides once
// per process whether there is one: Sentrel waits for the tray, says so, and shows its icon when
// the tray starts.
TEST(WaylandEndToEndTest, ATrayThatStartsAfterSentrelGetsItsIcon) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    PrivateBus bus;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir home(folder.path());
    for (const char* path : {".config/sentrel", ".local/share", "run"})
        ASSERT_TRUE(home.mkpath(QString::fromLatin1(path)));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile defaults(home.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true})");
    defaults.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString(bus.address()));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] Waiting for a system tray"), 20000))
        << sentrel.report();

    LateTray tray(bus.address());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] A system tray appeared"), 20000))
        << sentrel.report();
    // The icon went to the tray as a StatusNotifierItem.
    const auto registered = waitFor([&] { return !tray.items().empty(); }, 10000);
    EXPECT_TRUE(registered) << sentrel.report();
    EXPECT_FALSE(sentrel.saw(QStringLiteral("No system tray"))) << sentrel.report();

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0) << sentrel.errors().toStdString();
}

}  // namespace
