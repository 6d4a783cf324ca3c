// The desktop's camera privacy settings: found on the search path, and started with an argument
// list (no shell), so the panel name reaches the settings program as one argument.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "app/menubar/CameraPrivacySettings.hpp"

namespace sentrel {
namespace {

// A stand-in settings program that writes the arguments it was given, one per line.
QString installFakeSettingsProgram(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("gnome-control-center"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
        "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(CameraPrivacySettingsTest, NoSettingsProgramMeansNoLink) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    DesktopCameraPrivacySettings settings({empty.path()}, QStringLiteral("GNOME"));
    EXPECT_EQ(settings.cameraPrivacyLink(), std::nullopt);
}

// The program installed is not enough: its camera panel works only inside a GNOME session.
TEST(CameraPrivacySettingsTest, OnlyAGnomeSessionHasTheLink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    installFakeSettingsProgram(dir);
    const struct {
        const char* desktop;
        bool link;
    } cases[] = {{"GNOME", true},
                 {"ubuntu:GNOME", true},
                 {"Unity:gnome", true},
                 {"KDE", false},
                 {"XFCE", false},
                 {"", false},
                 {"GNOME-Flashback:GNOME", true},
                 {"X-Cinnamon", false}};
    for (const auto& c : cases) {
        DesktopCameraPrivacySettings settings({dir.path()}, QString::fromLatin1(c.desktop));
        EXPECT_EQ(settings.cameraPrivacyLink().has_value(), c.link) << c.desktop;
    }
}

TEST(CameraPrivacySettingsTest, TheSettingsProgramOpensItsCameraPanel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = installFakeSettingsProgram(dir);
    DesktopCameraPrivacySettings settings({dir.path()}, QStringLiteral("GNOME"));

    const auto link = settings.cameraPrivacyLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, (SettingsLink{program, {QStringLiteral("camera")}}));

    settings.open(*link);
    // The program runs on its own; wait for what it wrote.
    QFile written(dir.filePath(QStringLiteral("args")));
    const QDeadlineTimer deadline(10000);
    while (!written.exists() && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("camera\n"));
}

}  // namespace
}  // namespace sentrel
