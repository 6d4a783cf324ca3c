#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// The settings folder is the key: a second launch on the same folder ends after telling the
// running one to reopen, even when its runtime folder (so its socket path) differs.
TEST(SingleInstanceTest, ASecondLaunchOnTheSameSettingsSignalsTheRunningOneToReopen) {
    QTemporaryDir settings;
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    for (const bool sameRuntime : {true, false}) {
        SCOPED_TRACE(sameRuntime);
        const QString path = runtimeA.filePath(QStringLiteral("sentrel.socket"));
        int reopens = 0;
        SingleInstance first(settings.path(), path);
        ASSERT_EQ(first.start([&] { ++reopens; }), SingleInstance::Role::primary);

        // The second process would be a separate one; flock locks are per open file, so a second
        // object in this process meets the lock as another process would.
        SingleInstance second(settings.path(),
                              sameRuntime ? path : runtimeB.filePath(QStringLiteral("s.socket")));
        int secondReopens = 0;
        EXPECT_EQ(second.start([&] { ++secondReopens; }, 500), SingleInstance::Role::secondary);
        ASSERT_TRUE(spinUntil([&] { return reopens == 1; }));
        EXPECT_EQ(secondReopens, 0);
    }
}

// Another settings folder is another Sentrel (another user's home, a test profile).
TEST(SingleInstanceTest, AnotherSettingsFolderRunsItsOwnInstance) {
    QTemporaryDir settingsA;
    QTemporaryDir settingsB;
    QTemporaryDir runtime;
    SingleInstance first(settingsA.path(), runtime.filePath(QStringLiteral("a.socket")));
    ASSERT_EQ(first.start([] {}), SingleInstance::Role::primary);
    SingleInstance second(settingsB.path(), runtime.filePath(QStringLiteral("b.socket")));
    EXPECT_EQ(second.start([] {}), SingleInstance::Role::primary);
}

// Without a runtime folder, a socket folder that another user could have made first, or that
// others can enter, is not used: Sentrel still runs, only reopening by a second launch is lost.
TEST(SingleInstanceTest, ASocketFolderThatIsNotPrivateIsNotUsed) {
    QTemporaryDir settings;
    QTemporaryDir runtime;
    const QString open = runtime.filePath(QStringLiteral("shared"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    SingleInstance first(settings.path(), open + QStringLiteral("/sentrel.socket"));
    EXPECT_EQ(first.start([] {}), SingleInstance::Role::primary);
    EXPECT_FALSE(QFileInfo::exists(open + QStringLiteral("/sentrel.socket")));

    // A missing private folder is made owner-only.
    const QString made = runtime.filePath(QStringLiteral("sentrel-private"));
    QTemporaryDir otherSettings;
    SingleInstance own(otherSettings.path(), made + QStringLiteral("/sentrel.socket"));
    EXPECT_EQ(own.start([] {}), SingleInstance::Role::primary);
    EXPECT_EQ(
        QFileInfo(made).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::Permissions{});
    EXPECT_TRUE(QFileInfo::exists(made + QStringLiteral("/sentrel.socket")));
}

TEST(SingleInstanceTest, DefaultSocketIsInTheRuntimeFolderOrAPrivateFolderOfTheUser) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_TRUE(SingleInstance::defaultSocketPath().startsWith(runtime.path() + QLatin1Char('/')));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::defaultSocketPath(),
              QDir(QDir::tempPath())
                  .filePath(QStringLiteral("sentrel-%1/sentrel.socket").arg(::getuid())));
    if (saved.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstanceTest, OtherTextOnTheSocketOpensNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    int reopens = 0;
    SingleInstance first(folder.path(), path);
    ASSERT_EQ(first.start([&] { ++reopens; }), SingleInstance::Role::primary);
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("preferences\nreopen now\n");
    socket.waitForBytesWritten(1000);
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(reopens, 0);
}

// How many descriptors this process has open.
int openDescriptorCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// A client that connects and then says nothing, as a misbehaving process of the same user does.
// Non-blocking: the server runs on this very thread, so a full listen queue must not block.
int connectIdle(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(
        address.sun_path, name.constData(),
        std::min<std::size_t>(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

TEST(SingleInstanceTest, AFloodOfIdleConnectionsUsesFewDescriptorsAndARequestStillWorks) {
    QTemporaryDir settings;
    QTemporaryDir runtime;
    const QString path = runtime.filePath(QStringLiteral("sentrel.socket"));
    int reopens = 0;
    SingleInstance running(settings.path(), path);
    ASSERT_EQ(running.start([&] { ++reopens; }), SingleInstance::Role::primary);
    const int before = openDescriptorCount();

    constexpr int kFlood = 400;
    std::vector<int> idle;
    QElapsedTimer clock;
    clock.start();
    while (static_cast<int>(idle.size()) < kFlood && clock.elapsed() < 20000) {
        if (const int fd = connectIdle(path); fd >= 0)
            idle.push_back(fd);
        else  // the listen queue is full until the server accepts
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ASSERT_EQ(static_cast<int>(idle.size()), kFlood);
    // The server has accepted them all (none waits in the queue: all but the newest few have
    // been closed on their clients) and kept only a few open.
    const auto serverSide = [&] { return openDescriptorCount() - before - kFlood; };
    const auto closedOnTheClient = [&] {
        return std::count_if(idle.begin(), idle.end(), [](int fd) {
            char byte = 0;
            return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
        });
    };
    EXPECT_TRUE(spinUntil([&] {
        return closedOnTheClient() >= kFlood - static_cast<int>(SingleInstance::kMaxConnections) &&
               serverSide() <= static_cast<int>(SingleInstance::kMaxConnections) + 2;
    })) << serverSide()
        << " descriptors for " << kFlood << " idle connections";

    // A second launch is still heard while the idle clients stay connected.
    SingleInstance second(settings.path(), path);
    EXPECT_EQ(second.start([] {}, 1000), SingleInstance::Role::secondary);
    EXPECT_TRUE(spinUntil([&] { return reopens == 1; }));

    // An idle connection is closed after a short while: its client reads the end.
    const int last = idle.back();
    EXPECT_TRUE(spinUntil(
        [&] {
            char byte = 0;
            return ::recv(last, &byte, 1, MSG_DONTWAIT) == 0;
        },
        SingleInstance::kIdleMs + 3000));
    for (const int fd : idle)
        ::close(fd);
}

TEST(SingleInstanceTest, AfterTheRunningOneEndsTheNextLaunchRunsItself) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sentrel.socket"));
    {
        SingleInstance first(folder.path(), path);
        ASSERT_EQ(first.start([] {}), SingleInstance::Role::primary);
    }
    SingleInstance next(folder.path(), path);
    EXPECT_EQ(next.start([] {}), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, AToggleRequestRunsTheToggleOfTheRunningOneAndOpensNothing) {
    QTemporaryDir settings;
    QTemporaryDir runtime;
    int reopens = 0;
    int toggles = 0;
    SingleInstance running(settings.path(), runtime.filePath(QStringLiteral("sentrel.socket")));
    ASSERT_EQ(running.start([&] { ++reopens; }), SingleInstance::Role::primary);
    running.onToggleDetection([&] { ++toggles; });

    EXPECT_TRUE(SingleInstance::requestToggleDetection(settings.path(), 500));
    EXPECT_TRUE(SingleInstance::requestToggleDetection(settings.path(), 500));
    ASSERT_TRUE(spinUntil([&] { return toggles == 2; }));
    EXPECT_EQ(reopens, 0);
}

TEST(SingleInstanceTest, AToggleRequestWithNoneRunningFailsAtOnceAndLeavesNoTrace) {
    QTemporaryDir settings;
    QTemporaryDir runtime;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SingleInstance::requestToggleDetection(settings.path(), 2000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(QDir(settings.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    // A lock file left by a Sentrel that ended is free: still nothing runs.
    {
        SingleInstance ended(settings.path(), runtime.filePath(QStringLiteral("sentrel.socket")));
        ASSERT_EQ(ended.start([] {}), SingleInstance::Role::primary);
    }
    EXPECT_FALSE(SingleInstance::requestToggleDetection(settings.path(), 2000));

    // The next launch is the instance, as if nothing had happened.
    SingleInstance next(settings.path(), runtime.filePath(QStringLiteral("sentrel.socket")));
    EXPECT_EQ(next.start([] {}), SingleInstance::Role::primary);
}

}  // namespace
}  // namespace sentrel
