#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "app/shell/SingleInstance.hpp"

namespace sentrel {
namespace {

template <class F>
bool spinUntil(F done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(SingleInstanceTest, ASecondLaunchSignalsTheRunningOneToReopen) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    int reopens = 0;
    SingleInstance first(path);
    ASSERT_EQ(first.start([&] { ++reopens; }), SingleInstance::Role::primary);

    // The second process would be a separate one; its lock file and socket are the same files.
    SingleInstance second(path);
    int secondReopens = 0;
    EXPECT_EQ(second.start([&] { ++secondReopens; }, 500), SingleInstance::Role::signalledPrimary);
    ASSERT_TRUE(spinUntil([&] { return reopens == 1; }));
    EXPECT_EQ(secondReopens, 0);
}

TEST(SingleInstanceTest, OtherTextOnTheSocketOpensNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    int reopens = 0;
    SingleInstance first(path);
    ASSERT_EQ(first.start([&] { ++reopens; }), SingleInstance::Role::primary);
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("preferences\nreopen now\n");
    socket.waitForBytesWritten(1000);
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(reopens, 0);
}

TEST(SingleInstanceTest, AfterTheRunningOneEndsTheNextLaunchRunsItself) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    {
        SingleInstance first(path);
        ASSERT_EQ(first.start([] {}), SingleInstance::Role::primary);
    }
    SingleInstance next(path);
    EXPECT_EQ(next.start([] {}), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, AToggleRequestRunsTheToggleOfTheRunningOneAndOpensNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    int reopens = 0;
    int toggles = 0;
    SingleInstance running(path);
    ASSERT_EQ(running.start([&] { ++reopens; }), SingleInstance::Role::primary);
    running.onToggleDetection([&] { ++toggles; });

    EXPECT_TRUE(SingleInstance::requestToggleDetection(path, 500));
    EXPECT_TRUE(SingleInstance::requestToggleDetection(path, 500));
    ASSERT_TRUE(spinUntil([&] { return toggles == 2; }));
    EXPECT_EQ(reopens, 0);
}

TEST(SingleInstanceTest, AToggleRequestWithNoneRunningFailsAtOnceAndLeavesNoTrace) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    EXPECT_FALSE(SingleInstance::requestToggleDetection(path, 2000));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
    EXPECT_FALSE(QFile::exists(path));

    // The next launch is the instance, as if nothing had happened.
    SingleInstance next(path);
    EXPECT_EQ(next.start([] {}), SingleInstance::Role::primary);
}

}  // namespace
}  // namespace sentrel
