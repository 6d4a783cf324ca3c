// Sentrel as built, on a private X server, launched with empty settings: the onboarding window
// opens, is clicked through with XTest (Watch switched on), stores completion and goes, and does
// not come back on the next launch; closed the window manager's way instead, it stores nothing and
// comes back. Screenshots of the four pages are saved as e2e-onboarding-*.png for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "e2e/app/EndToEndDesktop.hpp"

namespace {

using namespace sentrel::e2e;

const QSize kWindowSize(520, 600);
// Where the controls are in the window (one point is one pixel here). The pages' primary button
// sits 32 points above the bottom edge; the Watch card's switch at the card's trailing end.
const QPoint kPageButton(260, 545);
const QPoint kModesButton(260, 565);
const QPoint kWatchSwitch(438, 378);

// A home of its own for each run of the test (settings, runtime folder).
class Home {
public:
    Home() : root_(dir_.path()) {
        root_.mkpath(QStringLiteral(".config/sentrel"));
        root_.mkpath(QStringLiteral(".local/share"));
        root_.mkpath(QStringLiteral("run"));
        QFile::setPermissions(root_.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment(bool reduceMotion = false) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           root_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           root_.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           root_.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));
        if (reduceMotion)
            environment.insert(QStringLiteral("SENTREL_REDUCE_MOTION"), QStringLiteral("1"));
        else
            environment.remove(QStringLiteral("SENTREL_REDUCE_MOTION"));
        return environment;
    }
    // The stored settings (empty when nothing was stored).
    QJsonObject defaults() const {
        QFile file(root_.filePath(QStringLiteral(".config/sentrel/defaults.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    QTemporaryDir dir_;
    QDir root_;
};

std::optional<WindowInfo> onboardingWindow(Desktop& desktop) {
    for (const auto& window : desktop.topLevel()) {
        if (window.frame.size() == kWindowSize)
            return window;
    }
    return std::nullopt;
}

std::optional<WindowInfo> waitForOnboarding(Desktop& desktop, int timeoutMs) {
    return waitFor([&] { return onboardingWindow(desktop); }, timeoutMs);
}

bool waitUntilGone(Desktop& desktop, int timeoutMs) {
    return waitFor([&] { return !onboardingWindow(desktop); }, timeoutMs);
}

void shoot(Desktop& desktop, const WindowInfo& window, const char* name) {
    EXPECT_TRUE(desktop.screenshot(window.frame)
                    .save(QStringLiteral("e2e-onboarding-%1.png").arg(QLatin1String(name))));
}

void click(Desktop& desktop, const WindowInfo& window, QPoint at) {
    desktop.click(window.frame.topLeft() + at, 1);
}

std::unique_ptr<SentrelProcess> launch(const Home& home, bool reduceMotion = false) {
    auto sentrel = std::make_unique<SentrelProcess>(home.environment(reduceMotion));
    EXPECT_TRUE(sentrel->start());
    EXPECT_TRUE(sentrel->waitForLine(QStringLiteral("[Sentrel]"), 20000)) << sentrel->report();
    return sentrel;
}

void quit(SentrelProcess& sentrel) {
    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
}

TEST(OnboardingEndToEndTest, AFirstLaunchIsGuidedThroughAndTheNextLaunchIsNot) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    Home home;
    {
        auto sentrel = launch(home);
        const auto window = waitForOnboarding(desktop, 10000);
        ASSERT_TRUE(window) << "no 520x600 onboarding window opened\n" << sentrel->report();
        EXPECT_TRUE(window->name.empty());  // the title is empty

        const char* pages[] = {"1-welcome", "2-camera", "3-modes", "4-complete"};
        for (int page = 0; page < 4; ++page) {
            // Paces the walk: the page's transition and reveals run their course before the
            // screenshot and the click (the background keeps breathing, so nothing settles).
            QThread::msleep(1500);
            shoot(desktop, *window, pages[page]);
            if (page == 2) {
                click(desktop, *window, kWatchSwitch);
                // Stored the moment it is switched (a busy machine may take a while to get there).
                EXPECT_TRUE(waitFor(
                    [&] {
                        return home.defaults().value(QStringLiteral("watchModeEnabled")) ==
                               QJsonValue(true);
                    },
                    5000));
                click(desktop, *window, kModesButton);
            } else {
                EXPECT_FALSE(home.defaults().contains(QStringLiteral("hasCompletedOnboarding")));
                click(desktop, *window, kPageButton);
            }
        }
        EXPECT_TRUE(waitUntilGone(desktop, 5000)) << "the window stayed after finishing";
        const QJsonObject stored = home.defaults();
        EXPECT_EQ(stored.value(QStringLiteral("hasCompletedOnboarding")), QJsonValue(true));
        EXPECT_EQ(stored.value(QStringLiteral("watchModeEnabled")), QJsonValue(true));
        EXPECT_EQ(sentrel->process().state(), QProcess::Running);
        quit(*sentrel);
    }
    // The next launch opens no onboarding: the status item is set up first, and onboarding
    // would be asked for right after it.
    auto again = launch(home);
    ASSERT_TRUE(waitFor(
        [&] {
            again->waitForLine(QStringLiteral("Status item shown"), 100);
            return again->saw(QStringLiteral("Status item shown")) ||
                   again->saw(QStringLiteral("No system tray"));
        },
        20000))
        << again->report();
    EXPECT_TRUE(staysFalse([&] { return onboardingWindow(desktop).has_value(); }, 3000))
        << "onboarding opened again after it was completed";
    quit(*again);
}

TEST(OnboardingEndToEndTest, ClosingItTheWindowManagersWayStoresNothingAndItReturns) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    Home home;
    {
        auto sentrel = launch(home);
        const auto window = waitForOnboarding(desktop, 10000);
        ASSERT_TRUE(window);
        // Paces the walk as a person would: the welcome page's reveals run first, and the
        // camera page has come when the window is closed.
        QThread::msleep(500);
        click(desktop, *window, kPageButton);  // on to the camera page
        QThread::msleep(800);
        desktop.closeLikeAWindowManager(window->id);
        EXPECT_TRUE(waitUntilGone(desktop, 5000)) << "the window did not close";
        EXPECT_FALSE(home.defaults().contains(QStringLiteral("hasCompletedOnboarding")));
        EXPECT_EQ(sentrel->process().state(), QProcess::Running);
        quit(*sentrel);
    }
    auto again = launch(home);
    EXPECT_TRUE(waitForOnboarding(desktop, 10000)) << "onboarding did not return\n"
                                                   << again->report();
    quit(*again);
}

TEST(OnboardingEndToEndTest, WithReduceMotionEveryPageIsFinalAtOnce) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    Home home;
    auto sentrel = launch(home, true);
    const auto window = waitForOnboarding(desktop, 10000);
    ASSERT_TRUE(window);
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        // Soon after the page came (once drawn), and a while later: nothing moved in between.
        // With motion, the background breathes and the reveals take over a second.
        QThread::msleep(600);
        const QImage first = desktop.screenshot(window->frame);
        QThread::msleep(1200);
        const QImage later = desktop.screenshot(window->frame);
        EXPECT_EQ(first, later) << "the page was still changing";
        click(desktop, *window, page == 2 ? kModesButton : kPageButton);
    }
    EXPECT_TRUE(waitUntilGone(desktop, 5000));
    EXPECT_EQ(home.defaults().value(QStringLiteral("hasCompletedOnboarding")), QJsonValue(true));
    quit(*sentrel);
}

}  // namespace
