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

#include "e2e/app/EndToEndDesktop.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sentrel::e2e;

const char* const kFacePhotos[] = {
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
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

    // A second launch tells this one to open its preferences, and ends.
    {
        SentrelProcess second(environment);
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
    // A later launch: onboarding was completed before.
    ASSERT_TRUE(root.mkpath(QStringLiteral(".config/sentrel")));
    QFile defaults(root.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true})");
    defaults.close();

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 20000))
        << sentrel.output().toStdString();
    QThread::msleep(500);
    EXPECT_EQ(sentrel.process().state(), QProcess::Running);
    // Nothing opened by itself: no onboarding on a later launch, and no popover.
    EXPECT_TRUE(desktop.topLevel().empty());

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000));
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

}  // namespace
