// Sentrel as built, on a private X server with a system tray, fed by the file camera: it starts
// into the tray, its popover opens from the tray icon (a screenshot is saved for review), a
// second launch opens the running one's preferences, a face followed by an empty picture leads
// to a departure, and "Quit Sentrel" from the tray menu ends the process cleanly.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kEscape = 9;  // keycodes of the default keymap of Xvfb
constexpr std::uint8_t kUp = 111;
constexpr std::uint8_t kReturn = 36;

const char* const kFacePhotos[] = {
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
};

struct WindowInfo {
    xcb_window_t id = 0;
    QRect frame;  // on the root window
    std::string name;
};

// The X server as the test sees it: windows, pointer and keys.
class Desktop {
public:
    Desktop() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Desktop() { xcb_disconnect(c_); }

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    std::vector<WindowInfo> children(xcb_window_t parent, bool viewableOnly = true) {
        std::vector<WindowInfo> windows;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree)
            return windows;
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, ids[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewableOnly && !viewable)
                continue;
            auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, ids[i]), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, ids[i], root_, 0, 0), nullptr);
            if (geometry && origin) {
                windows.push_back(WindowInfo{
                    ids[i], QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
                    name(ids[i])});
            }
            std::free(geometry);
            std::free(origin);
        }
        std::free(tree);
        return windows;
    }
    std::vector<WindowInfo> topLevel() { return children(root_); }

    std::optional<WindowInfo> trayIcon() {
        for (const auto& window : topLevel()) {
            if (window.name != "panel")
                continue;
            for (const auto& icon : children(window.id)) {
                if (icon.frame.width() >= 16)
                    return icon;
            }
        }
        return std::nullopt;
    }

    void click(QPoint at, std::uint8_t button) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                            0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    void key(std::uint8_t keycode) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    QImage screenshot(const QRect& area) {
        auto* reply = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()),
                          static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        const int length = xcb_get_image_data_length(reply);
        QImage image(xcb_get_image_data(reply), area.width(), area.height(),
                     length / std::max(1, area.height()), QImage::Format_RGB32);
        QImage copy = image.copy();
        std::free(reply);
        return copy;
    }

private:
    std::string name(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string text;
        if (reply) {
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return text;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

template <class F>
auto waitFor(F probe, int timeoutMs) -> decltype(probe()) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto result = probe();
        if (static_cast<bool>(result) || clock.elapsed() > timeoutMs)
            return result;
        QThread::msleep(50);
    }
}

// One Sentrel process with a home of its own.
class SentrelProcess {
public:
    explicit SentrelProcess(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProgram(qEnvironmentVariable("SENTREL_BINARY"));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~SentrelProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool start() {
        process_.start();
        return process_.waitForStarted(5000);
    }
    // Reads standard output until a line contains `text`.
    bool waitForLine(const QString& text, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (output_.contains(text))
                return true;
            if (clock.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
            output_ += QString::fromUtf8(process_.readAllStandardOutput());
        }
    }
    bool saw(const QString& text) {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.contains(text);
    }
    QProcess& process() { return process_; }
    const QString& output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

std::optional<QRect> popoverFrame(Desktop& desktop) {
    for (const auto& window : desktop.topLevel()) {
        if (window.frame.width() == 380)
            return window.frame;
    }
    return std::nullopt;
}

TEST(SentrelEndToEndTest, TrayPopoverReopenPresenceAndQuit) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    for (const char* folder : {".config/sentrel", ".local/share", "run", "frames"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A later launch with Shield on and a five-second sensitivity.
    QFile defaults(root.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true, "shieldModeEnabled": true,
                       "sensitivityTimerPreset": 5})");
    defaults.close();

    QString facePhoto;
    for (const char* path : kFacePhotos) {
        if (QFile::exists(QString::fromLatin1(path)))
            facePhoto = QString::fromLatin1(path);
    }
    const QString frames = root.filePath(QStringLiteral("frames"));
    if (!facePhoto.isEmpty())
        QFile::copy(facePhoto, frames + QStringLiteral("/a-face.jpg"));
    QImage empty(640, 480, QImage::Format_RGB32);
    empty.fill(QColor(128, 128, 128));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"), frames);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] Status item shown"), 20000))
        << sentrel.output().toStdString();

    // The tray icon registered with the tray.
    const auto icon = waitFor([&] { return desktop.trayIcon(); }, 5000);
    ASSERT_TRUE(icon) << "no icon docked in the tray";
    const QPoint iconCentre = icon->frame.center();

    // A left click opens the popover under the icon; Escape closes it.
    desktop.click(iconCentre, 1);
    auto popover = waitFor([&] { return popoverFrame(desktop); }, 5000);
    ASSERT_TRUE(popover) << "the popover did not open";
    EXPECT_GE(popover->top(), icon->frame.bottom());
    QThread::msleep(300);  // let it paint
    EXPECT_TRUE(desktop.screenshot(*popover).save(QStringLiteral("e2e-popover.png")));
    // A second click on the icon closes it, and the same click does not open it again.
    desktop.click(iconCentre, 1);
    EXPECT_TRUE(waitFor([&] { return !popoverFrame(desktop); }, 3000));
    QThread::msleep(500);
    EXPECT_FALSE(popoverFrame(desktop)) << "the closing click opened the popover again";
    // Escape closes it too.
    desktop.click(iconCentre, 1);
    ASSERT_TRUE(waitFor([&] { return popoverFrame(desktop); }, 5000));
    desktop.key(kEscape);
    EXPECT_TRUE(waitFor([&] { return !popoverFrame(desktop); }, 3000));

    // A second launch tells this one to open its preferences, and ends: the settings folder
    // decides, even when the second launch has another runtime folder.
    {
        QProcessEnvironment secondEnvironment = environment;
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("run-other")));
        secondEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                                 root.filePath(QStringLiteral("run-other")));
        SentrelProcess second(secondEnvironment);
        ASSERT_TRUE(second.start());
        ASSERT_TRUE(second.process().waitForFinished(10000));
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
    }
    const auto preferences = waitFor(
        [&]() -> std::optional<WindowInfo> {
            for (const auto& window : desktop.topLevel()) {
                if (window.name == "Sentrel" && window.frame.size() == QSize(480, 560))
                    return window;
            }
            return std::nullopt;
        },
        5000);
    EXPECT_TRUE(preferences) << "the preferences window did not open";

    // A face, then nobody: a departure.
    if (facePhoto.isEmpty()) {
        std::cout << "[ SKIPPED  ] presence: no face photograph is installed\n";
    } else {
        QThread::msleep(3000);  // the face is seen and monitoring runs
        ASSERT_TRUE(empty.save(frames + QStringLiteral("/b-empty.png")));
        QFile::remove(frames + QStringLiteral("/a-face.jpg"));
        EXPECT_TRUE(sentrel.waitForLine(QStringLiteral("[ActionEngine] Status:"), 30000))
            << sentrel.output().toStdString();
        desktop.click(iconCentre, 1);
        popover = waitFor([&] { return popoverFrame(desktop); }, 5000);
        if (popover) {
            QThread::msleep(300);
            desktop.screenshot(*popover).save(QStringLiteral("e2e-popover-departure.png"));
            desktop.key(kEscape);
        }
    }

    // The tray menu's last item quits; the process ends by itself, without error.
    QThread::msleep(200);
    desktop.click(iconCentre, 3);
    QThread::msleep(500);
    desktop.key(kUp);
    desktop.key(kReturn);
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << "Sentrel did not quit";
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
    const QString errors = QString::fromUtf8(sentrel.process().readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("terminate called"))) << errors.toStdString();
}

TEST(SentrelEndToEndTest, WithoutATrayItStartsWithoutAStatusItemAndEndsCleanlyOnTermination) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    ASSERT_FALSE(desktop.trayIcon());
    QTemporaryDir home;
    const QDir root(home.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("run")));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 20000))
        << sentrel.output().toStdString();
    QThread::msleep(500);
    EXPECT_EQ(sentrel.process().state(), QProcess::Running);
    // Nothing opened by itself: a first launch has no onboarding window yet, and no popover.
    EXPECT_TRUE(desktop.topLevel().empty());

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000));
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

}  // namespace
