// Sentrel as built, on a private X server with a system tray, fed by the file camera: it starts
// into the tray, its popover opens from the tray icon (a screenshot is saved for review), a
// second launch opens the running one's preferences, a face followed by an empty picture leads
// to a departure, and "Quit Sentrel" from the tray menu ends the process cleanly. In the
// preferences window, a global shortcut is recorded with real keys and then toggles detection,
// a bare key is refused and still reaches other applications, and the report's mail draft
// reaches the desktop's opener (screenshots of the pages and the report are saved for review).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/AppPickerDialog.hpp"
#include "app/windows/preferences/AppRuleRow.hpp"
#include "app/windows/preferences/AppRulesView.hpp"
#include "app/windows/preferences/DiagnosticReportView.hpp"
#include "app/windows/preferences/OrrinSection.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/ShortcutRecorder.hpp"
#include "app/windows/preferences/SymbolButton.hpp"
#include "app/windows/preferences/VellSection.hpp"
#include "e2e/app/EndToEndDesktop.hpp"
#include "platform/http/LocalTlsServer.hpp"
#include "platform/secret/PrivateSessionBus.hpp"
#include "platform/sim/RecordingClipboard.hpp"
#include "platform/sim/RecordingDesktopOpener.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sentrel::e2e;

constexpr std::uint8_t kControlL = 37;  // keycodes of the default keymap of Xvfb
constexpr std::uint8_t kAltL = 64;
constexpr std::uint8_t kK = 45;
constexpr std::uint8_t kA = 38;

const char* const kFacePhotos[] = {
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
};

// This environment with `root` as the home and the XDG folders under it.
QProcessEnvironment homeEnvironment(const QDir& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    return environment;
}

// The first face photograph of kFacePhotos that is installed, or none.
QString installedFacePhoto() {
    for (const char* path : kFacePhotos) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return {};
}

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

    const QString facePhoto = installedFacePhoto();
    if (facePhoto.isEmpty())
        GTEST_SKIP() << "no face photograph is installed (Debian package python-matplotlib-data)";
    const QString frames = root.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QFile::copy(facePhoto, frames + QStringLiteral("/a-face.jpg")));
    QImage empty(640, 480, QImage::Format_RGB32);
    empty.fill(QColor(128, 128, 128));

    QProcessEnvironment environment = homeEnvironment(root);
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"), frames);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    // On a loaded machine the tray may still be starting when Sentrel does; it docks then.
    ASSERT_TRUE(waitFor(
        [&] {
            sentrel.process().waitForReadyRead(100);
            return sentrel.saw(QStringLiteral("[Sentrel] Status item shown")) ||
                   sentrel.saw(QStringLiteral("[Sentrel] No system tray"));
        },
        20000))
        << desktop.describe() << sentrel.report();

    // The tray icon registered with the tray.
    const auto icon = waitFor([&] { return desktop.trayIcon(); }, 20000);
    ASSERT_TRUE(icon) << "no icon docked in the tray\n" << desktop.describe() << sentrel.report();
    const QPoint iconCentre = icon->frame.center();

    // A left click opens the popover under the icon; Escape closes it.
    desktop.click(iconCentre, 1);
    auto popover = waitFor([&] { return popoverFrame(desktop); }, 5000);
    ASSERT_TRUE(popover) << "the popover did not open";
    EXPECT_GE(popover->top(), icon->frame.bottom());
    EXPECT_TRUE(settledScreenshot(desktop, *popover).save(QStringLiteral("e2e-popover.png")));
    // A second click on the icon closes it, and the same click does not open it again.
    desktop.click(iconCentre, 1);
    EXPECT_TRUE(waitFor([&] { return !popoverFrame(desktop); }, 3000));
    EXPECT_TRUE(staysFalse([&] { return popoverFrame(desktop).has_value(); }, 500))
        << "the closing click opened the popover again";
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
                if (window.name == "Sentrel" && window.frame.size() == QSize(494, 560))
                    return window;
            }
            return std::nullopt;
        },
        5000);
    EXPECT_TRUE(preferences) << "the preferences window did not open";

    // A face, then nobody: a departure. While the face is in view, nobody leaves: with nobody
    // seen, the five-second sensitivity would have fired within these nine seconds (so this
    // also shows that the face is found). The empty picture is written in place, as a picture
    // that the camera may read half-written.
    EXPECT_FALSE(sentrel.waitForLine(QStringLiteral("[ActionEngine] Status:"), 9000))
        << "a departure while the face was in view\n"
        << sentrel.report();
    ASSERT_TRUE(empty.save(frames + QStringLiteral("/b-empty.png")));
    QFile::remove(frames + QStringLiteral("/a-face.jpg"));
    EXPECT_TRUE(sentrel.waitForLine(QStringLiteral("[ActionEngine] Status:"), 60000))
        << sentrel.report();
    // What the log says about the departure is as true on Linux as the popover is.
    for (const char* fact : {"macOS", "Mac ", "Command-", "System Events", "System Settings",
                             "Automation", "Screen Recording", "Focus", "Shortcuts app"})
        EXPECT_FALSE(sentrel.output().contains(QLatin1String(fact)))
            << fact << " in: " << sentrel.output().toStdString();
    desktop.click(iconCentre, 1);
    popover = waitFor([&] { return popoverFrame(desktop); }, 5000);
    ASSERT_TRUE(popover) << "the popover did not open after the departure";
    settledScreenshot(desktop, *popover).save(QStringLiteral("e2e-popover-departure.png"));
    desktop.key(kEscape);
    ASSERT_TRUE(waitFor([&] { return !popoverFrame(desktop); }, 3000));

    // The tray menu's last item quits; the process ends by itself, without error.
    const auto beforeMenu = desktop.topLevel();
    desktop.click(iconCentre, 3);
    ASSERT_TRUE(newWindow(desktop, beforeMenu)) << "the tray menu did not open";
    desktop.key(kUp);
    desktop.key(kReturn);
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
    const QString errors = sentrel.errors();
    EXPECT_FALSE(errors.contains(QStringLiteral("terminate called"))) << errors.toStdString();
}

// Where the preferences window's controls sit: the same content laid out in this process, with
// the application's style and the same settings, but never put on the screen.
struct PreferencesLayout {
    QPoint graceRow;      // in the window
    QPoint recordButton;  // in the window, on the grace period and shortcut page
    QPoint reportButton;  // in the window
    QPoint copyButton;    // in the report sheet
    QPoint emailButton;   // in the report sheet
};

// The centre of `widget` in the coordinates of `top`, one of its ancestors.
QPoint centreIn(QWidget& widget, QWidget& top) {
    return widget.mapTo(&top, widget.rect().center());
}

PreferencesLayout measurePreferences() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    sentrel::test::PreferencesViewWorld world;
    world.settings().activeHoursEnabled = true;
    world.settings().gracePeriodEnabled = true;
    auto view = world.makeView();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    world.pump();
    PreferencesLayout layout;
    layout.graceRow = centreIn(view->sidebarRow(sentrel::PrefsSection::vell), *view);
    layout.reportButton = centreIn(view->reportButton(), *view);
    view->select(sentrel::PrefsSection::vell);
    world.pump();
    auto* page = qobject_cast<sentrel::PrefSection*>(view->page());
    auto* vell = page ? qobject_cast<sentrel::VellSection*>(page->content()) : nullptr;
    if (vell)
        layout.recordButton = centreIn(vell->recorder().recordButton(), *view);
    sentrel::DiagnosticReportView sheet(QStringLiteral("report"), {world.clipboard, world.opener});
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.show();
    QCoreApplication::processEvents();
    layout.copyButton = centreIn(sheet.copyButton(), sheet);
    layout.emailButton = centreIn(sheet.emailButton(), sheet);
    view.reset();
    world.pump();
    return layout;
}

// Another application's window that takes the keyboard and notes the keys it receives.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 20, 620, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~OtherClient() { xcb_disconnect(c_); }
    // Whether the window manager has put the window on the screen (focus can go to it then).
    bool mapped() {
        auto* attributes =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }
    void takeFocus() {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // Whether a press of `keycode` arrives within the time.
    bool receives(std::uint8_t keycode, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool match =
                    (event->response_type & 0x7f) == XCB_KEY_PRESS &&
                    reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode;
                std::free(event);
                if (match)
                    return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// The text on the CLIPBOARD selection, asked of its owner as another application would.
QString clipboardText() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t property = atom("SENTREL_E2E_CLIPBOARD");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_convert_selection(c, requestor, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    QString text;
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered && clock.elapsed() < 3000) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            QThread::msleep(20);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            answered = true;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->property != XCB_ATOM_NONE) {
                auto* reply =
                    xcb_get_property_reply(c,
                                           xcb_get_property(c, 1, requestor, property,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 22),
                                           nullptr);
                if (reply) {
                    text =
                        QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                          xcb_get_property_value_length(reply));
                    std::free(reply);
                }
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return text;
}

QJsonObject readDefaults(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<WindowInfo> topLevelNamed(Desktop& desktop, const std::string& name, QSize size) {
    for (const auto& window : desktop.topLevel()) {
        if (window.name == name && window.frame.size() == size)
            return window;
    }
    return std::nullopt;
}

// Installs the desktop's opener in the home's bin folder: it notes how many arguments it got and
// the first one, in the file whose path it returns.
QString installFakeOpener(const QDir& root) {
    const QString opened = root.filePath(QStringLiteral("opened"));
    QFile opener(root.filePath(QStringLiteral("bin/xdg-open")));
    if (!opener.open(QIODevice::WriteOnly))
        return {};
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '%1.tmp'\n"
                                "mv '%1.tmp' '%1'\n")
                     .arg(opened)
                     .toUtf8());
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return opened;
}

// Sentrel's environment with a home of its own at `root`, on the X server, with the home's bin
// folder (the fake opener) first on the PATH.
QProcessEnvironment preferencesEnvironment(const QDir& root) {
    QProcessEnvironment environment = homeEnvironment(root);
    environment.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) +
                                                   QStringLiteral(":") +
                                                   environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// Starts Sentrel, then a second launch that opens the running one's preferences window; the
// window once it shows.
std::optional<WindowInfo> openPreferencesWindow(SentrelProcess& sentrel,
                                                const QProcessEnvironment& environment,
                                                Desktop& desktop) {
    if (!sentrel.start() || !sentrel.waitForLine(QStringLiteral("[Sentrel] "), 20000))
        return std::nullopt;
    SentrelProcess second(environment);
    if (!second.start() || !second.process().waitForFinished(10000))
        return std::nullopt;
    return waitFor([&] { return topLevelNamed(desktop, "Sentrel", QSize(494, 560)); }, 5000);
}

TEST(SentrelEndToEndTest, PreferencesRecordAShortcutRefuseABareKeyAndDraftTheReport) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    const PreferencesLayout layout = measurePreferences();
    ASSERT_FALSE(layout.recordButton.isNull());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    for (const char* folder : {".config/sentrel", ".local/share", "run", "bin"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString defaultsPath = root.filePath(QStringLiteral(".config/sentrel/defaults.json"));
    {
        QFile defaults(defaultsPath);
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"hasCompletedOnboarding": true, "activeHoursEnabled": true,
                           "gracePeriodEnabled": true})");
    }
    const QString opened = installFakeOpener(root);
    ASSERT_FALSE(opened.isEmpty());
    QProcessEnvironment environment = preferencesEnvironment(root);
    environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));

    SentrelProcess sentrel(environment);
    const auto window = openPreferencesWindow(sentrel, environment, desktop);
    ASSERT_TRUE(window) << "the preferences window did not open: " << sentrel.report();
    const QPoint origin = window->frame.topLeft();
    const QImage general = settledScreenshot(desktop, window->frame);
    EXPECT_TRUE(general.save(QStringLiteral("e2e-preferences-general.png")));

    // The grace period and shortcut page.
    desktop.click(origin + layout.graceRow, 1);
    ASSERT_TRUE(changes(desktop, window->frame, general)) << "the page did not change";
    const QImage grace = settledScreenshot(desktop, window->frame);
    EXPECT_TRUE(grace.save(QStringLiteral("e2e-preferences-grace.png")));

    // Ctrl+Alt+K typed into the recorder becomes the shortcut.
    desktop.click(origin + layout.recordButton, 1);
    ASSERT_TRUE(changes(desktop, window->frame, grace)) << "the recorder did not start";
    desktop.chord({kControlL, kAltL}, kK);
    const auto recorded = waitFor(
        [&] {
            return readDefaults(defaultsPath).value(QStringLiteral("Shortcut toggleDetection")) ==
                   QStringLiteral("Ctrl+Alt+K");
        },
        5000);
    ASSERT_TRUE(recorded) << QJsonDocument(readDefaults(defaultsPath)).toJson().toStdString();
    const QImage shortcut = settledScreenshot(desktop, window->frame);
    shortcut.save(QStringLiteral("e2e-preferences-shortcut.png"));

    // Pressed anywhere, it switches detection off, and on again.
    desktop.chord({kControlL, kAltL}, kK);
    EXPECT_TRUE(waitFor(
        [&] {
            return readDefaults(defaultsPath).value(QStringLiteral("detectionEnabled")) ==
                   QJsonValue(false);
        },
        5000))
        << QJsonDocument(readDefaults(defaultsPath)).toJson().toStdString() << sentrel.report();

    // A bare "a" is refused: nothing is stored (the refusal shows first), and another client
    // still receives the letter.
    const QImage beforeRecording = settledScreenshot(desktop, window->frame);
    desktop.click(origin + layout.recordButton, 1);
    ASSERT_TRUE(changes(desktop, window->frame, beforeRecording)) << "the recorder did not start";
    const QImage recording = settledScreenshot(desktop, window->frame);
    desktop.key(kA);
    EXPECT_TRUE(changes(desktop, window->frame, recording)) << "nothing said the key was refused";
    EXPECT_EQ(readDefaults(defaultsPath).value(QStringLiteral("Shortcut toggleDetection")),
              QStringLiteral("Ctrl+Alt+K"));
    settledScreenshot(desktop, window->frame).save(QStringLiteral("e2e-preferences-refused.png"));
    {
        OtherClient other;
        ASSERT_TRUE(waitFor([&] { return other.mapped(); }, 5000));
        other.takeFocus();
        desktop.key(kA);
        EXPECT_TRUE(other.receives(kA, 3000)) << "the letter a did not reach another client";
    }

    // The report: copied, then drafted; the draft's single argument carries the same text.
    desktop.click(origin + layout.reportButton, 1);
    const auto sheet = waitFor(
        [&] { return topLevelNamed(desktop, "Review diagnostic report", QSize(560, 460)); }, 5000);
    ASSERT_TRUE(sheet) << "the report sheet did not open";
    EXPECT_TRUE(settledScreenshot(desktop, sheet->frame)
                    .save(QStringLiteral("e2e-preferences-report.png")));
    desktop.click(sheet->frame.topLeft() + layout.copyButton, 1);
    const std::optional<QString> copiedText = waitFor(
        []() -> std::optional<QString> {
            const QString text = clipboardText();
            if (text.startsWith(QStringLiteral("Sentrel diagnostic report\n")))
                return text;
            return std::nullopt;
        },
        5000);
    const QString copied = copiedText.value_or(QString());
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Sentrel diagnostic report\nVersion: ")))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("\nMonitoring: false; Watch: false; Shield: false")))
        << copied.toStdString();
    desktop.click(sheet->frame.topLeft() + layout.emailButton, 1);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(opened); }, 5000)) << "no opener was started";
    QFile openedFile(opened);
    ASSERT_TRUE(openedFile.open(QIODevice::ReadOnly));
    const QStringList call = QString::fromUtf8(openedFile.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(call.size(), 2);
    EXPECT_EQ(call[0], QStringLiteral("1"));
    const QUrl link = QUrl::fromEncoded(call[1].toUtf8(), QUrl::StrictMode);
    ASSERT_TRUE(link.isValid()) << call[1].toStdString();
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Sentrel diagnostic report"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), copied);
    EXPECT_TRUE(waitFor(
        [&] { return topLevelNamed(desktop, "Review diagnostic report", QSize(560, 460)); }, 500))
        << "the sheet closed";

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

// The environment of a later launch in `home` (onboarding completed before), without a camera
// source.
QProcessEnvironment laterLaunchWithoutCamera(const QTemporaryDir& home) {
    const QDir root(home.path());
    root.mkpath(QStringLiteral(".config/sentrel"));
    QFile defaults(root.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(R"({"hasCompletedOnboarding": true})");
    defaults.close();
    root.mkpath(QStringLiteral("run"));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = homeEnvironment(root);
    environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));
    return environment;
}

// Login with autostart: Sentrel starts before the desktop's tray. Its icon docks as soon as the
// tray starts, here 3 s later, and opens the popover from there.
TEST(SentrelEndToEndTest, TheIconDocksWhenTheTrayStartsAfterSentrel) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    ASSERT_FALSE(desktop.trayIcon());
    QTemporaryDir home;
    SentrelProcess sentrel(laterLaunchWithoutCamera(home));
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 20000))
        << sentrel.report();
    QThread::msleep(3000);  // the login's tray comes a while after Sentrel: the scenario itself

    // The tray starts, as with-xvfb --tray starts it.
    QProcess tray;
    tray.setProgram(QStringLiteral("trayer"));
    tray.setArguments({QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"),
                       QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("200"),
                       QStringLiteral("--height"), QStringLiteral("24"),
                       QStringLiteral("--transparent"), QStringLiteral("false")});
    tray.start();
    ASSERT_TRUE(tray.waitForStarted(5000)) << "trayer did not start (package trayer)";

    const auto icon = waitFor([&] { return desktop.trayIcon(); }, 10000);
    EXPECT_TRUE(icon) << "the icon did not dock in the tray that started later";
    if (icon) {
        desktop.click(icon->frame.center(), 1);
        EXPECT_TRUE(waitFor([&] { return popoverFrame(desktop); }, 5000))
            << "the docked icon does not open the popover";
        desktop.key(kEscape);
    }

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0);
    tray.terminate();
    if (!tray.waitForFinished(3000)) {
        tray.kill();
        tray.waitForFinished(3000);
    }
}

// Where the controls of the rules editor, its picker and the face page sit, measured as
// measurePreferences() does.
struct RulesAndFaceLayout {
    QPoint rulesRow;      // in the window
    QPoint orrinRow;      // in the window
    QPoint addRule;       // in the window, on the rules page
    QPoint modePicker;    // in the window, the first rule's
    QPoint removeRule;    // in the window, the first rule's
    QPoint pickSpotify;   // in the picker
    QPoint pickerAdd;     // in the picker
    QPoint testButton;    // in the window, on the face page with the webhook on
    QPoint viewButton;    // in the window
    QPoint enrollButton;  // in the window
};

RulesAndFaceLayout measureRulesAndFace() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    sentrel::test::PreferencesViewWorld world;
    world.catalog.add("com.spotify.client", "spotify", "Spotify", "spotify-client");
    world.catalog.add("com.apple.Music", "org.gnome.Rhythmbox3", "Rhythmbox", "rhythmbox");
    world.catalog.add("firefox-esr", "firefox-esr", "Firefox ESR", "firefox-esr");
    world.settings().webhookEnabled = true;
    world.settings().webhookURL = std::string("https://127.0.0.1:1/hook");
    auto view = world.makeView();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    world.pump();
    RulesAndFaceLayout layout;
    layout.rulesRow = centreIn(view->sidebarRow(sentrel::PrefsSection::appRules), *view);
    layout.orrinRow = centreIn(view->sidebarRow(sentrel::PrefsSection::orrin), *view);

    view->select(sentrel::PrefsSection::appRules);
    world.pump();
    auto* rulesPage = qobject_cast<sentrel::PrefSection*>(view->page());
    auto* rules = rulesPage ? qobject_cast<sentrel::AppRulesView*>(rulesPage->content()) : nullptr;
    if (!rules)
        return layout;
    layout.addRule = centreIn(rules->addButton(), *view);
    world.settings().appRules =
        sentrel::AppRules{{"com.spotify.client", sentrel::AppRuleMode::disabled}};
    world.pump();
    if (rules->rows().size() == 1) {
        layout.modePicker = centreIn(rules->rows()[0]->modePicker(), *view);
        layout.removeRule = centreIn(rules->rows()[0]->removeButton(), *view);
    }
    sentrel::AppPickerDialog picker(rules->model().pickerApplications());
    picker.setAttribute(Qt::WA_DontShowOnScreen);
    picker.show();
    QCoreApplication::processEvents();
    if (picker.select("spotify")) {
        auto* item = picker.list().currentItem();
        layout.pickSpotify =
            picker.list().viewport()->mapTo(&picker, picker.list().visualItemRect(item).center());
    }
    layout.pickerAdd = centreIn(picker.addButton(), picker);

    view->select(sentrel::PrefsSection::orrin);
    world.pump();
    auto* orrinPage = qobject_cast<sentrel::PrefSection*>(view->page());
    auto* orrin = orrinPage ? qobject_cast<sentrel::OrrinSection*>(orrinPage->content()) : nullptr;
    if (orrin) {
        layout.testButton = centreIn(orrin->testButton(), *view);
        layout.viewButton = centreIn(orrin->viewButton(), *view);
        layout.enrollButton = centreIn(orrin->enrollButton(), *view);
    }
    view.reset();
    world.pump();
    return layout;
}

// The stored per-app rules, as the defaults file keeps them (a data value).
QJsonObject storedRules(const QString& defaultsPath) {
    const auto data = readDefaults(defaultsPath).value(QStringLiteral("appRules")).toObject();
    const QByteArray json =
        QByteArray::fromBase64(data.value(QStringLiteral("$data")).toString().toLatin1());
    return QJsonDocument::fromJson(json).object();
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

TEST(SentrelEndToEndTest, PreferencesAddARuleTestTheWebhookViewScreenshotsAndEnrollAFace) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    const RulesAndFaceLayout layout = measureRulesAndFace();
    ASSERT_FALSE(layout.modePicker.isNull());
    ASSERT_FALSE(layout.pickSpotify.isNull());
    ASSERT_FALSE(layout.testButton.isNull());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    for (const char* folder : {".config/sentrel", ".local/share/applications", "run", "bin",
                               "frames", "system/applications"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The installed applications.
    const QString apps = root.filePath(QStringLiteral("system/applications/"));
    writeFile(apps + QStringLiteral("spotify.desktop"),
              "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\n"
              "Icon=spotify-client\nStartupWMClass=spotify\n");
    writeFile(apps + QStringLiteral("org.gnome.Rhythmbox3.desktop"),
              "[Desktop Entry]\nType=Application\nName=Rhythmbox\nExec=rhythmbox %U\n"
              "Icon=org.gnome.Rhythmbox3\n");
    writeFile(apps + QStringLiteral("firefox-esr.desktop"),
              "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr %u\n"
              "Icon=firefox-esr\n");
    // GIO takes an entry only when its program is installed: stand-ins on Sentrel's PATH.
    for (const char* program : {"spotify", "rhythmbox", "firefox-esr"}) {
        const QString path = root.filePath(QStringLiteral("bin/") + QString::fromLatin1(program));
        writeFile(path, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An HTTPS receiver that the webhook's client trusts through SSL_CERT_FILE.
    sentrel::test::TestCertificates certificates;
    ASSERT_TRUE(certificates.ready()) << "openssl could not make the certificates";
    sentrel::test::LocalTlsServer receiver(certificates.path("server.pem"),
                                           certificates.path("server.key"));
    const QString hook = QStringLiteral("https://127.0.0.1:%1/hook").arg(receiver.port());

    const QString defaultsPath = root.filePath(QStringLiteral(".config/sentrel/defaults.json"));
    writeFile(defaultsPath, QStringLiteral(R"({"hasCompletedOnboarding": true,
                                               "webhookEnabled": true, "webhookURL": "%1"})")
                                .arg(hook)
                                .toUtf8());
    const QString opened = installFakeOpener(root);
    ASSERT_FALSE(opened.isEmpty());

    const QString facePhoto = installedFacePhoto();
    if (facePhoto.isEmpty())
        GTEST_SKIP() << "no face photograph is installed (Debian package python-matplotlib-data)";
    if (const auto missing = sentrel::test::PrivateSessionBus::missingTool(true))
        GTEST_SKIP() << *missing;
    const QString frames = root.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QFile::copy(facePhoto, frames + QStringLiteral("/a-face.jpg")));

    // The face profile goes to a Secret Service on a bus of the test's own.
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    sentrel::test::PrivateSessionBus bus;
    const std::string busFailure = bus.start(true);

    QProcessEnvironment environment = preferencesEnvironment(root);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("system")));
    environment.insert(QStringLiteral("SSL_CERT_FILE"),
                       QString::fromStdString(certificates.path("ca.pem")));
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"), frames);
    // The test's own connections stay where they were.
    if (oldBus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    ASSERT_EQ(busFailure, "") << "the keyring's private bus did not start";

    SentrelProcess sentrel(environment);
    const auto window = openPreferencesWindow(sentrel, environment, desktop);
    ASSERT_TRUE(window) << "the preferences window did not open: " << sentrel.report();
    const QPoint origin = window->frame.topLeft();
    const auto shoot = [&](const char* name) {
        const QImage image = settledScreenshot(desktop, window->frame);
        EXPECT_TRUE(image.save(QString::fromLatin1(name)));
        return image;
    };

    // Add Spotify through the picker: stored under the identity its windows report.
    const QImage general = settledScreenshot(desktop, window->frame);
    desktop.click(origin + layout.rulesRow, 1);
    ASSERT_TRUE(changes(desktop, window->frame, general)) << "the rules page did not open";
    shoot("e2e-preferences-rules-empty.png");
    desktop.click(origin + layout.addRule, 1);
    const auto picker =
        waitFor([&] { return topLevelNamed(desktop, "Add App Rule", QSize(380, 460)); }, 5000);
    ASSERT_TRUE(picker) << "the picker did not open";
    const QImage pickerShown = settledScreenshot(desktop, picker->frame);
    EXPECT_TRUE(pickerShown.save(QStringLiteral("e2e-preferences-picker.png")));
    desktop.click(picker->frame.topLeft() + layout.pickSpotify, 1);
    ASSERT_TRUE(changes(desktop, picker->frame, pickerShown)) << "Spotify was not selected";
    desktop.click(picker->frame.topLeft() + layout.pickerAdd, 1);
    const QJsonObject disabled{{QStringLiteral("com.spotify.client"), QStringLiteral("Disabled")}};
    EXPECT_TRUE(waitFor([&] { return storedRules(defaultsPath) == disabled; }, 5000))
        << QJsonDocument(readDefaults(defaultsPath)).toJson().toStdString();
    shoot("e2e-preferences-rules-spotify.png");

    // "Shield Mode" from the row's menu (two up from "Disabled"), then remove the row.
    const auto beforeMenu = desktop.topLevel();
    desktop.click(origin + layout.modePicker, 1);
    ASSERT_TRUE(newWindow(desktop, beforeMenu)) << "the mode menu did not open";
    desktop.key(kUp);
    desktop.key(kUp);
    desktop.key(kReturn);
    const QJsonObject shield{{QStringLiteral("com.spotify.client"), QStringLiteral("Shield Mode")}};
    EXPECT_TRUE(waitFor([&] { return storedRules(defaultsPath) == shield; }, 5000))
        << QJsonDocument(storedRules(defaultsPath)).toJson().toStdString();
    shoot("e2e-preferences-rules-shield.png");
    desktop.click(origin + layout.removeRule, 1);
    EXPECT_TRUE(waitFor(
        [&] {
            return readDefaults(defaultsPath).contains(QStringLiteral("appRules")) &&
                   storedRules(defaultsPath).isEmpty();
        },
        5000));

    // The face page: "Test" posts the test event to the receiver.
    const QImage rulesPage = settledScreenshot(desktop, window->frame);
    desktop.click(origin + layout.orrinRow, 1);
    ASSERT_TRUE(changes(desktop, window->frame, rulesPage)) << "the face page did not open";
    shoot("e2e-preferences-face.png");
    desktop.click(origin + layout.testButton, 1);
    const auto posted = waitFor([&] { return !receiver.received().empty(); }, 10000);
    ASSERT_TRUE(posted) << "the test event did not arrive; handshake failures: "
                        << receiver.handshakeFailures();
    const auto request = receiver.received().front();
    EXPECT_EQ(request.requestLine, "POST /hook HTTP/1.1");
    const QJsonObject event =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    EXPECT_EQ(event.value(QStringLiteral("event")), QStringLiteral("sentrel.departed"));
    EXPECT_EQ(event.value(QStringLiteral("mode")), QStringLiteral("test"));

    // "View" hands the screenshot folder, made private, to the desktop's opener.
    desktop.click(origin + layout.viewButton, 1);
    const auto openedFile = waitFor([&] { return QFile::exists(opened); }, 5000);
    ASSERT_TRUE(openedFile) << "the opener was not started";
    QFile openedArgs(opened);
    ASSERT_TRUE(openedArgs.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(openedArgs.readAll()).split(QLatin1Char('\n'));
    const QString folder = root.filePath(QStringLiteral(".local/share/sentrel/Screenshots"));
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], QStringLiteral("1"));
    EXPECT_EQ(QUrl(args[1]).toLocalFile(), folder);
    EXPECT_EQ(
        std::filesystem::status(folder.toStdString()).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);  // 0700

    // Enroll the face the file camera shows: the progress row, then the enrolled row.
    const QImage beforeEnrolling = settledScreenshot(desktop, window->frame);
    desktop.click(origin + layout.enrollButton, 1);
    ASSERT_TRUE(changes(desktop, window->frame, beforeEnrolling)) << "enrollment did not start";
    desktop.screenshot(window->frame).save(QStringLiteral("e2e-preferences-face-enrolling.png"));
    EXPECT_TRUE(waitFor(
        [&] {
            return readDefaults(defaultsPath).value(QStringLiteral("faceRecognitionEnabled")) ==
                   QJsonValue(true);
        },
        25000))
        << sentrel.report();
    shoot("e2e-preferences-face-enrolled.png");

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

TEST(SentrelEndToEndTest, WithoutATrayItStartsWithoutAStatusItemAndEndsCleanlyOnTermination) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    ASSERT_FALSE(desktop.trayIcon());
    QTemporaryDir home;
    SentrelProcess sentrel(laterLaunchWithoutCamera(home));
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 20000))
        << sentrel.report();
    // Nothing opens by itself: no onboarding on a later launch, and no popover.
    EXPECT_TRUE(staysFalse([&] { return !desktop.topLevel().empty(); }, 1500));
    EXPECT_EQ(sentrel.process().state(), QProcess::Running);

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

// The settings file's "detectionEnabled", or none while the file does not say.
std::optional<bool> storedDetection(const QTemporaryDir& home) {
    QFile file(QDir(home.path()).filePath(QStringLiteral(".config/sentrel/defaults.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (text.contains("\"detectionEnabled\":true") || text.contains("\"detectionEnabled\": true"))
        return true;
    if (text.contains("\"detectionEnabled\":false") || text.contains("\"detectionEnabled\": false"))
        return false;
    return std::nullopt;
}

// `sentrel --toggle-detection` with the given environment; its exit code.
int runToggleCommand(const QProcessEnvironment& environment) {
    QProcess command;
    command.setProcessEnvironment(environment);
    command.setProgram(qEnvironmentVariable("SENTREL_BINARY"));
    command.setArguments({QStringLiteral("--toggle-detection")});
    command.start();
    if (!command.waitForFinished(10000))
        return -1;
    return command.exitCode();
}

// What a keyboard shortcut of the desktop runs where Sentrel cannot grab keys itself: each run
// toggles the running Sentrel's detection and stores it, as the global shortcut does; with no
// Sentrel running it starts none and changes nothing.
TEST(SentrelEndToEndTest, TheToggleDetectionCommandTogglesTheRunningSentrel) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    QTemporaryDir home;
    const auto environment = laterLaunchWithoutCamera(home);
    const auto storedSettings = [&] {
        QFile file(QDir(home.path()).filePath(QStringLiteral(".config/sentrel/defaults.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray settingsBefore = storedSettings();

    EXPECT_EQ(runToggleCommand(environment), 1);
    EXPECT_EQ(storedSettings(), settingsBefore);

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(
        sentrel.waitForLine(QStringLiteral("[Sentrel] Desktop session: X11 session"), 20000))
        << sentrel.report();
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 20000))
        << sentrel.report();
    const auto before = storedDetection(home).value_or(true);

    EXPECT_EQ(runToggleCommand(environment), 0);
    EXPECT_EQ(waitFor([&] { return storedDetection(home) == !before; }, 5000), true);
    EXPECT_EQ(runToggleCommand(environment), 0);
    EXPECT_EQ(waitFor([&] { return storedDetection(home) == before; }, 5000), true);
    // No preferences window opens: the command is not a second launch.
    EXPECT_TRUE(staysFalse([&] { return !desktop.topLevel().empty(); }, 1500));
    EXPECT_EQ(sentrel.process().state(), QProcess::Running);

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

}  // namespace
