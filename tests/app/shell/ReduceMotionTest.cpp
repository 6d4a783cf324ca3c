#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "app/design/ReduceMotion.hpp"
#include "app/shell/DesktopReduceMotion.hpp"

namespace sentrel {
namespace {

TEST(DesktopReduceMotionTest, TheDesktopsAnimationSettingReadsAsReduceMotion) {
    struct Case {
        QByteArray output;
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {"true\n", false},
        {"false\n", true},
        {"enable-animations: false\n", true},
        {"enable-animations: true", false},
        {"No such schema \xe2\x80\x9corg.gnome.desktop.interface\xe2\x80\x9d\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(DesktopReduceMotion::reduceMotionFromOutput(c.output), c.reduce);
    }
}

TEST(DesktopReduceMotionTest, TheSettingFollowsTheDesktopUnlessTheEnvironmentOverridesIt) {
    QTemporaryDir folder;
    // A stand-in for gsettings: animations are off on this desktop.
    const QString program = folder.filePath(QStringLiteral("gsettings"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif [ \"$1\" = get ]; then echo false; else sleep 5; fi\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ReduceMotion::instance().setOn(false);
    qunsetenv(DesktopReduceMotion::kOverrideVariable);
    {
        DesktopReduceMotion desktop(program);
        desktop.start();
        QElapsedTimer clock;
        clock.start();
        while (!reduceMotion() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(reduceMotion());
        EXPECT_TRUE(DesignReduceMotionSetting().shouldReduceMotion());
    }

    qputenv(DesktopReduceMotion::kOverrideVariable, "0");
    DesktopReduceMotion overridden(program);
    overridden.start();
    EXPECT_FALSE(reduceMotion());
    qunsetenv(DesktopReduceMotion::kOverrideVariable);

    // Without gsettings the setting stays as it is.
    DesktopReduceMotion missing(folder.filePath(QStringLiteral("no-such-program")));
    missing.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(reduceMotion());
}

}  // namespace
}  // namespace sentrel
