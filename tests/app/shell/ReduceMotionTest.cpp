// The desktop's reduce-motion setting, read inside the process: GNOME's animation switch through
// GSettings (its key-file back end, in a private configuration folder) and KDE's animation speed
// in kdeglobals, both followed as they change, without any child process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "app/design/ReduceMotion.hpp"
#include "app/shell/DesktopReduceMotion.hpp"

namespace sentrel {
namespace {

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Renamed over the old file, as the desktops' settings daemons write.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    ASSERT_TRUE(file.commit());
}

bool waitUntil(bool reduce) {
    QElapsedTimer clock;
    clock.start();
    while (reduceMotion() != reduce && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return reduceMotion() == reduce;
}

// The processes this one started and that still run.
QStringList childProcesses() {
    QStringList children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(::getpid()));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (file.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(file.readAll()).split(u' ', Qt::SkipEmptyParts);
    }
    return children;
}

TEST(DesktopReduceMotionTest, KdesAnimationSpeedOfZeroMeansReduceMotion) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kdeglobals"));
    struct Case {
        const char* text;
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[General]\nColorScheme=BreezeDark\n\n[KDE]\nAnimationDurationFactor=0.0\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\nLookAndFeelPackage=org.kde.breeze\n", false},
        {"[KDE]\nAnimationDurationFactor=1\n", false},
        {"[KDE]\nSingleClick=false\n", std::nullopt},
        {"[General]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=slow\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(path, c.text);
        EXPECT_EQ(DesktopReduceMotion::kdeReduceMotion(path), c.reduce);
    }
    EXPECT_EQ(DesktopReduceMotion::kdeReduceMotion(folder.filePath(QStringLiteral("none"))),
              std::nullopt);
}

TEST(DesktopReduceMotionTest, FollowsGnomeAndKdeInsideTheProcess) {
    // GSettings reads GNOME's setting from a key file in a private configuration folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qunsetenv(DesktopReduceMotion::kOverrideVariable);
    const QString gnome = config.filePath(QStringLiteral("glib-2.0/settings/keyfile"));
    const QString kde = config.filePath(QStringLiteral("kdeglobals"));
    write(gnome, "[org/gnome/desktop/interface]\nenable-animations=false\n");
    ReduceMotion::instance().setOn(false);

    const auto childrenBefore = childProcesses();
    DesktopReduceMotion desktop(kde);
    desktop.start();
    ASSERT_EQ(desktop.gnomeSays(), std::optional<bool>(true))
        << "GNOME's interface schema is not installed (package gsettings-desktop-schemas)";
    EXPECT_EQ(desktop.kdeSays(), std::nullopt);
    EXPECT_TRUE(reduceMotion());
    EXPECT_TRUE(DesignReduceMotionSetting().shouldReduceMotion());
    // Nothing was started beside this process to read or follow the setting.
    EXPECT_EQ(childProcesses(), childrenBefore);

    // GNOME's animations come back on.
    write(gnome, "[org/gnome/desktop/interface]\nenable-animations=true\n");
    EXPECT_TRUE(waitUntil(false));

    // KDE's animations are switched off, then slowed down only.
    write(kde, "[KDE]\nAnimationDurationFactor=0\n");
    EXPECT_TRUE(waitUntil(true));
    write(kde, "[KDE]\nAnimationDurationFactor=0.5\n");
    EXPECT_TRUE(waitUntil(false));
    // Either desktop's setting is enough.
    write(kde, "[KDE]\nAnimationDurationFactor=0\n");
    EXPECT_TRUE(waitUntil(true));
    write(gnome, "[org/gnome/desktop/interface]\nenable-animations=false\n");
    write(kde, "[KDE]\nAnimationDurationFactor=1\n");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    EXPECT_TRUE(waitUntil(true));
    EXPECT_EQ(desktop.kdeSays(), std::optional<bool>(false));
}

TEST(DesktopReduceMotionTest, TheEnvironmentOverridesTheDesktop) {
    QTemporaryDir config;
    const QString kde = config.filePath(QStringLiteral("kdeglobals"));
    write(kde, "[KDE]\nAnimationDurationFactor=0\n");
    ReduceMotion::instance().setOn(true);
    qputenv(DesktopReduceMotion::kOverrideVariable, "0");
    DesktopReduceMotion overridden(kde);
    overridden.start();
    EXPECT_FALSE(reduceMotion());
    qunsetenv(DesktopReduceMotion::kOverrideVariable);
}

}  // namespace
}  // namespace sentrel
