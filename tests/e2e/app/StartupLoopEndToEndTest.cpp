// Sentrel as built, launched hundreds of times as a busy login with autostart launches it: many
// at once on one X server, each with a home of its own, all on a session bus where
// gnome-keyring-daemon serves the Secret Service and holds a face profile, so that the desktop's
// settings (GSettings) are read on the main thread while the profile is read from the keyring.
// Every launch must come up (its launch line on standard output) and end within 2 s of SIGTERM,
// also when SIGTERM comes while it is still starting.

#include <gtest/gtest.h>

// glib's headers before Qt's, whose "signals" keyword they use as a name.
#include "platform/secret/PrivateSessionBus.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "e2e/app/EndToEndDesktop.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"

namespace {

using namespace std::chrono_literals;

// How many launches, and how many run at once: enough together to load every core of a CI
// machine while each start-up takes its usual path.
constexpr int kLaunches = 300;
constexpr int kAtOnce = 8;
// A start-up that takes longer than this under the load above has hung.
constexpr int kStartDeadlineMs = 45000;
constexpr int kTermDeadlineMs = 2000;

// The load of a login that starts many programs at once: a busy thread per core, so that
// Sentrel's threads are put off at unforeseeable points of their start-up.
class BusyCores {
public:
    BusyCores() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

bool launched(const QString& output) {
    return output.contains(QStringLiteral("[Sentrel] Status item shown")) ||
           output.contains(QStringLiteral("[Sentrel] No system tray")) ||
           output.contains(QStringLiteral("[Sentrel] Waiting for a system tray"));
}

struct Launch {
    int index = 0;
    std::unique_ptr<QProcess> process;
    QString output;
    QElapsedTimer started;
    // Launches that get SIGTERM while starting: this long after the process started.
    int earlyTermMs = -1;
    QElapsedTimer terminated;
    bool termSent = false;
};

QProcessEnvironment launchEnvironment(const QDir& root, int index, const QString& frames) {
    const QDir home(root.filePath(QStringLiteral("home-%1").arg(index)));
    home.mkpath(QStringLiteral(".config/sentrel"));
    home.mkpath(QStringLiteral(".local/share"));
    home.mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile defaults(home.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(R"({"hasCompletedOnboarding": true, "faceRecognitionEnabled": true})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"), frames);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The desktop's own reduce-motion setting is read, not an override.
    environment.remove(QStringLiteral("SENTREL_REDUCE_MOTION"));
    return environment;
}

TEST(StartupLoopEndToEndTest, EveryLaunchComesUpAndEndsOnSigterm) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    if (auto missing = sentrel::test::PrivateSessionBus::missingTool(true))
        GTEST_SKIP() << *missing;
    sentrel::test::PrivateSessionBus bus;
    const std::string busError = bus.start(true);
    ASSERT_TRUE(busError.empty()) << busError;
    // A stored profile, as a user who enrolled has: every launch reads it from the keyring.
    {
        sentrel::linux_platform::LibsecretStore store;
        sentrel::FaceEnrollmentManager profile(store);
        std::vector<float> signature;
        for (int i = 0; i < 15; ++i)
            signature.push_back(0.1f + 0.05f * static_cast<float>(i));
        ASSERT_TRUE(profile.saveSignature(signature));
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("frames")));
    const QString frames = root.filePath(QStringLiteral("frames"));

    BusyCores load;
    std::vector<Launch> running;
    std::vector<std::string> failures;
    int next = 0;
    int finished = 0;
    int endedWhileStarting = 0;
    while (finished < kLaunches) {
        while (next < kLaunches && static_cast<int>(running.size()) < kAtOnce) {
            Launch launch;
            launch.index = next;
            // Every third launch is ended while it starts, at a moment that varies.
            if (next % 3 == 2)
                launch.earlyTermMs = (next * 37) % 600;
            launch.process = std::make_unique<QProcess>();
            launch.process->setProcessEnvironment(launchEnvironment(root, next, frames));
            launch.process->setProgram(qEnvironmentVariable("SENTREL_BINARY"));
            launch.process->setProcessChannelMode(QProcess::MergedChannels);
            launch.process->start();
            launch.started.start();
            running.push_back(std::move(launch));
            ++next;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
        for (auto it = running.begin(); it != running.end();) {
            Launch& launch = *it;
            launch.output += QString::fromUtf8(launch.process->readAll());
            const bool up = launched(launch.output);
            const bool ended = launch.process->state() == QProcess::NotRunning;
            std::string failure;
            if (!launch.termSent && ended) {
                failure = "ended before it was asked to";
            } else if (!launch.termSent &&
                       (up || (launch.earlyTermMs >= 0 &&
                               launch.started.elapsed() >= launch.earlyTermMs))) {
                if (!up)
                    ++endedWhileStarting;
                ::kill(static_cast<pid_t>(launch.process->processId()), SIGTERM);
                launch.termSent = true;
                launch.terminated.start();
            } else if (!launch.termSent && launch.started.elapsed() > kStartDeadlineMs) {
                failure = "did not come up within " + std::to_string(kStartDeadlineMs) + " ms";
            } else if (launch.termSent && !ended && launch.terminated.elapsed() > kTermDeadlineMs) {
                failure = "still running " + std::to_string(kTermDeadlineMs) + " ms after SIGTERM";
            }
            if (failure.empty() && !(launch.termSent && ended)) {
                ++it;
                continue;
            }
            if (!failure.empty()) {
                failures.push_back("launch " + std::to_string(launch.index) + " " + failure +
                                   "; its output:\n" + launch.output.toStdString());
                launch.process->kill();
            }
            launch.process->waitForFinished(3000);
            ++finished;
            it = running.erase(it);
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kLaunches
                                  << " launches failed; the first:\n"
                                  << failures.front();
    // The loop really ended some while they were starting.
    EXPECT_GT(endedWhileStarting, 0);
}

// A session bus that takes connections and never answers, as a bus daemon that is stuck does:
// the socket listens, nothing accepts, so a client's handshake waits for good. Sentrel's start-up
// waits on it; SIGTERM must end Sentrel all the same.
TEST(StartupLoopEndToEndTest, SigtermEndsAStartUpStuckOnASessionBusThatNeverAnswers) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("frames")));
    const std::string socketPath = root.filePath(QStringLiteral("bus")).toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 64), 0);

    QProcessEnvironment environment =
        launchEnvironment(root, 0, root.filePath(QStringLiteral("frames")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QString::fromStdString(socketPath));
    sentrel::e2e::SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    // Today the start-up waits on the silent bus: no launch line comes. Should it ever come up
    // regardless, SIGTERM must still end it in time.
    if (sentrel.waitForLine(QStringLiteral("[Sentrel] No system tray"), 3000) ||
        launched(sentrel.output()))
        std::cout << "[   NOTE   ] Sentrel came up although the session bus never answers\n";
    ::kill(static_cast<pid_t>(sentrel.process().processId()), SIGTERM);
    EXPECT_TRUE(sentrel.process().waitForFinished(kTermDeadlineMs)) << sentrel.report();
    ::close(listener);
}

}  // namespace
