// The onboarding window: its frame, its open-window reason, the walk through the four pages with
// the mouse, closing without finishing, and reduce motion.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/design/GlassPrimaryButton.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/shell/PreferencesWindowController.hpp"
#include "app/windows/OnboardingQtWorld.hpp"
#include "app/windows/onboarding/OnboardingBlocks.hpp"
#include "app/windows/onboarding/OnboardingMotion.hpp"
#include "app/windows/onboarding/OnboardingPages.hpp"
#include "app/windows/onboarding/OnboardingView.hpp"
#include "app/windows/onboarding/OnboardingWindowController.hpp"

namespace sentrel::test {
namespace {

// The primary screen's usable area. It is the reference for centring and for the saved frames in
// the last test.
QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// True when the window's centre lies within one pixel of the available area's centre on each axis.
// The slack covers integer halving: when the leftover width or height is odd, the centre can land
// half a pixel to either side.
bool centred(const QWidget* window) {
    const QPoint offset = QRect(window->pos(), window->size()).center() - available().center();
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

// Each test gets a fresh world and builds the controller only through make(). That lets a test
// first set what the controller reads when it is made, such as the camera status, reduce motion or
// a saved frame.
class OnboardingWindowTest : public ::testing::Test {
protected:
    void make() {
        // The controller gets the same defaults, activation reasons and application object that
        // the assertions read back. So what it stores and which activation policy it sets can be
        // checked on the shell.
        controller = std::make_unique<OnboardingWindowController>(
            w.environment(), w.shell.engine.defaults, w.shell.activation, w.shell.application);
    }
    // Hides a window still on screen when the test ends. The controller is declared after the
    // world, so it is destroyed first and never outlives the environment it was given.
    ~OnboardingWindowTest() override {
        if (controller && controller->window())
            controller->window()->hide();
    }
    OnboardingView& view() { return controller->view(); }
    template <class Page>
    Page* page() {
        // Returns the current page cast to the requested type, or null when another page is
        // showing. The tests check for null with ASSERT_NE rather than dereferencing it.
        return qobject_cast<Page*>(view().page());
    }
    // Lets a page change run to its end (the spring of the transition and the page's reveals).
    void settle() {
        // Waits in real time, because Qt animations follow the wall clock, not the world's virtual
        // time. Any finite animation still running after 650 ms is then jumped to its end. The
        // final pump runs whatever those ends posted, plus the core turns due now.
        QTest::qWait(650);
        settleAnimations(*controller->window());
        w.pump();
    }
    // Clicks the last visible primary button of the page, in child order. A missing page or
    // missing visible button fails the assertion, which returns from this helper without clicking.
    void clickPrimary(QWidget* page) {
        ASSERT_NE(page, nullptr);
        GlassPrimaryButton* last = nullptr;
        for (auto* button : page->findChildren<GlassPrimaryButton*>()) {
            // Visibility is judged relative to the page, so explicitly hidden buttons are skipped
            // even while the page itself is between shows.
            if (button->isVisibleTo(page))
                last = button;
        }
        ASSERT_NE(last, nullptr);
        QTest::mouseClick(last, Qt::LeftButton);
    }

    OnboardingQtWorld w;
    std::unique_ptr<OnboardingWindowController> controller;
};

TEST_F(OnboardingWindowTest, TheWindowIsAFixedUntitledPanelKeptAboveThatHoldsItsReason) {
    make();
    QWidget* window = controller->window();
    // Making the controller must not show the window; only show() does.
    EXPECT_FALSE(window->isVisible());  // made without showing anything
    EXPECT_EQ(window->size(), QSize(520, 600));
    // Equal minimum and maximum sizes are what make the 520×600 frame fixed.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowTitle().isEmpty());
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // With no saved frame, the window starts centred on the available area.
    EXPECT_TRUE(centred(window));

    controller->show();
    EXPECT_TRUE(window->isVisible());
    // Showing registers the "onboarding" reason, and the application's most recent policy becomes
    // regular.
    EXPECT_TRUE(w.shell.activation.regularActivationReasons().contains("onboarding"));
    EXPECT_EQ(w.shell.application.policies.back(), ActivationPolicy::regular);
    EXPECT_EQ(view().stepLabel().text(), QStringLiteral("Step 1 of 4"));
    // One page of four gives the progress bar a target of 0.25.
    EXPECT_DOUBLE_EQ(view().progressBar().targetFraction(), 0.25);
    EXPECT_TRUE(view().background().isAnimated());
}

TEST_F(OnboardingWindowTest, ClickingThroughWithWatchOnStoresItAndCompletionThenCloses) {
    // The camera is authorized before the controller is made, so the camera page's primary button
    // leads straight on to the modes page.
    w.shell.camera->setAuthorizationStatus(CameraAuthorizationStatus::authorized);
    make();
    controller->show();
    settle();
    EXPECT_TRUE(saveRendering(*controller->window(), "page-1-welcome"));

    clickPrimary(page<OnboardingStep1Welcome>());
    // The transition starts on the click itself and is over only after settle().
    EXPECT_TRUE(view().isTransitioning());
    settle();
    EXPECT_FALSE(view().isTransitioning());
    EXPECT_EQ(view().stepLabel().text(), QStringLiteral("Step 2 of 4"));
    EXPECT_TRUE(saveRendering(*controller->window(), "page-2-camera"));

    clickPrimary(page<OnboardingStep2Camera>());
    settle();
    auto* modes = page<OnboardingStep4Modes>();
    ASSERT_NE(modes, nullptr);
    // The watch card's toggle writes watchModeEnabled to the defaults immediately, before the page
    // is left.
    QTest::mouseClick(&modes->watchCard().toggle(), Qt::LeftButton);
    w.pump();
    settle();
    EXPECT_TRUE(saveRendering(*controller->window(), "page-3-modes"));
    EXPECT_EQ(w.shell.engine.defaults.object("watchModeEnabled"), StoredValue{true});

    clickPrimary(modes);
    settle();
    // The completion page schedules its reveal on the core's virtual clock. So one virtual second
    // has to pass as well as the real-time settle.
    w.advance(1);  // the completion reveal's schedule
    settle();
    EXPECT_EQ(view().stepLabel().text(), QStringLiteral("Step 4 of 4"));
    // This checks the drawn fraction rather than the target, showing the bar's own animation has
    // reached 1.
    EXPECT_DOUBLE_EQ(view().progressBar().presentedFraction(), 1);
    EXPECT_TRUE(saveRendering(*controller->window(), "page-4-complete"));
    // Reaching the last page stores nothing; completion is written only by that page's button.
    EXPECT_FALSE(w.shell.engine.defaults.object("hasCompletedOnboarding").has_value());

    // Finishing stores completion, hides the window, drops the reason and returns the policy to
    // accessory, all synchronously within the click.
    clickPrimary(page<OnboardingStep5Complete>());
    EXPECT_EQ(w.shell.engine.defaults.object("hasCompletedOnboarding"), StoredValue{true});
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(w.shell.activation.regularActivationReasons().empty());
    EXPECT_EQ(w.shell.application.policies.back(), ActivationPolicy::accessory);
}

// A second launch during onboarding opens the preferences: onboarding stops being kept above
// other windows (it stays open), and the preferences come to the front with the focus.
TEST_F(OnboardingWindowTest, PreferencesOpenedMeanwhileComeInFrontWithTheFocus) {
    make();
    controller->show();
    w.pump();
    // The on-top flag is read from the native window handle, which only exists once the window has
    // been shown.
    ASSERT_TRUE(controller->window()->windowHandle());
    EXPECT_TRUE(controller->window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    PreferencesWindowController preferences(w.shell.engine.defaults, w.shell.activation,
                                            makePreferencesPlaceholder);
    // This hook runs before the preferences window shows. Onboarding gives up its on-top flag
    // first, so the newly raised window can come in front of it.
    preferences.setBeforeShow([this] { controller->yieldToOtherWindows(); });
    preferences.showWindow();
    // Waits, up to QTest's default timeout, until the window system reports the preferences window
    // as active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(preferences.window()));
    EXPECT_FALSE(controller->window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), preferences.window());
    // Hidden here so it is off screen before the preferences controller goes out of scope.
    preferences.window()->hide();
}

TEST_F(OnboardingWindowTest, ClosingOnAnyPageStoresNothingAndReleasesTheReason) {
    // Closes after 0, 1, 2 and 3 advances, so every page from welcome to completion gets a close.
    for (int steps = 0; steps < 4; ++steps) {
        SCOPED_TRACE(steps);
        // The previous round's controller is destroyed before the new one is made over the same
        // world.
        controller.reset();
        make();
        controller->show();
        for (int i = 0; i < steps; ++i)
            view().advance();
        // Counting writes, rather than comparing values, means closing must perform no write at
        // all, not even one that stores false.
        const auto writes = writesOf(w.shell.engine.defaults, "hasCompletedOnboarding");
        // close() returns true only when the close event is accepted.
        EXPECT_TRUE(controller->window()->close());
        EXPECT_FALSE(controller->window()->isVisible());
        EXPECT_EQ(writesOf(w.shell.engine.defaults, "hasCompletedOnboarding"), writes);
        EXPECT_FALSE(w.shell.settings().hasCompletedOnboarding.get());
        EXPECT_TRUE(w.shell.activation.regularActivationReasons().empty());
        EXPECT_EQ(w.shell.application.policies.back(), ActivationPolicy::accessory);
    }
}

TEST_F(OnboardingWindowTest, UnderReduceMotionPagesChangeAtOnceAndNothingMoves) {
    // Switched on before make() so the view and its pages read it when they are built. The world's
    // destructor turns it off again for the tests that follow.
    ReduceMotion::instance().setOn(true);
    make();
    controller->show();
    EXPECT_FALSE(view().background().isAnimated());
    auto* welcome = page<OnboardingStep1Welcome>();
    ASSERT_NE(welcome, nullptr);
    // A freshly shown page already has all its reveals at full progress.
    for (auto* reveal : welcome->reveals())
        EXPECT_DOUBLE_EQ(reveal->progress(), 1);
    view().advance();
    EXPECT_FALSE(view().isTransitioning());
    // The drawn fraction jumps straight to 0.5, two pages of four, with nothing left animating.
    EXPECT_DOUBLE_EQ(view().progressBar().presentedFraction(), 0.5);
    // The old page is deleted through deleteLater. Sending the posted DeferredDelete events runs
    // that deletion now, so the welcome page's absence can be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller->window()->findChildren<OnboardingStep1Welcome*>().size(), 0u);
    view().advance();
    view().advance();
    auto* complete = page<OnboardingStep5Complete>();
    ASSERT_NE(complete, nullptr);
    // The completion button is marked as appeared at once instead of waiting for its virtual-time
    // schedule.
    EXPECT_TRUE(complete->flag(CompletionRevealFlag::buttonAppeared));
    for (auto* reveal : complete->reveals())
        EXPECT_DOUBLE_EQ(reveal->progress(), 1);
    // The primary button's press does not animate either.
    QTest::mousePress(&complete->finishButton(), Qt::LeftButton);
    // On press, the press amount is already at 1 while the drawn scale stays at 1, with no
    // animation in between.
    EXPECT_DOUBLE_EQ(complete->finishButton().pressAmount(), 1);
    EXPECT_DOUBLE_EQ(complete->finishButton().presentedScale(), 1);
    QTest::mouseRelease(&complete->finishButton(), Qt::LeftButton);
    // The release completes the click, which stores completion just as the animated path does.
    EXPECT_EQ(w.shell.engine.defaults.object("hasCompletedOnboarding"), StoredValue{true});
}

TEST_F(OnboardingWindowTest, ASavedFrameOnAScreenIsRestoredAndOneOffEveryScreenOpensCentred) {
    const QRect screen = available();
    const QPoint onScreen = screen.topLeft() + QPoint(20, 30);
    // Builds a saved frame as space-separated numbers: window x, y, width and height, then the
    // screen's x, y, width and height. The move below checks that the controller writes the same
    // layout.
    const auto frameText = [&](QPoint at) {
        return QStringLiteral("%1 %2 520 600 %3 %4 %5 %6")
            .arg(at.x())
            .arg(at.y())
            .arg(screen.x())
            .arg(screen.y())
            .arg(screen.width())
            .arg(screen.height())
            .toStdString();
    };
    w.shell.engine.defaults.set("NSWindow Frame SentrelOnboarding", frameText(onScreen));
    make();
    // The saved frame is applied when the controller is made, before the window is ever shown.
    EXPECT_EQ(controller->window()->pos(), onScreen);

    // Moving the window remembers where it stands.
    controller->show();
    // Moving the shown window rewrites the key once the resulting events have been processed.
    controller->window()->move(onScreen + QPoint(5, 5));
    QCoreApplication::processEvents();
    const auto saved = w.shell.engine.defaults.object("NSWindow Frame SentrelOnboarding");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(std::get<std::string>(*saved), frameText(onScreen + QPoint(5, 5)));
    controller->window()->hide();

    // Left on a screen that is not attached any more: centred.
    controller.reset();
    // A frame 3000 pixels past the right edge of the available area is ignored, and the next
    // window is centred instead.
    w.shell.engine.defaults.set("NSWindow Frame SentrelOnboarding",
                                frameText(screen.topLeft() + QPoint(screen.width() + 3000, 0)));
    make();
    EXPECT_TRUE(centred(controller->window()));

    // The preferences window keeps the same guard.
    w.shell.engine.defaults.set("NSWindow Frame SentrelPreferences",
                                frameText(screen.topLeft() + QPoint(-5000, -5000)));
    // The `{}` passes no placeholder factory. The controller is only built to see where it places
    // its window.
    PreferencesWindowController preferences(w.shell.engine.defaults, w.shell.activation, {});
    EXPECT_TRUE(centred(preferences.window()));
}

}  // namespace
}  // namespace sentrel::test
