// The popover window, the preferences window controller and the updater's notice, on the
// offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "app/shell/DistributionUpdater.hpp"
#include "app/shell/PopoverWindow.hpp"
#include "app/shell/PreferencesWindowController.hpp"
#include "app/shell/WindowFrameAutosave.hpp"
#include "core/actions/EngineFakes.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/SavedWindowFrame.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingApplication.hpp"

namespace sentrel {
namespace {

// Centred within a pixel (the centre of an even-sized rectangle falls between pixels).
bool centredOn(const QWidget* window, const QRect& area) {
    // Builds the window's rectangle from its position and size and compares its centre with the
    // area's; QRect::center rounds down, so the two centres can differ by one pixel for even sizes
    // without the window being off-centre.
    const QPoint offset = QRect(window->pos(), window->size()).center() - area.center();
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

// The content factory handed to PopoverWindow: the label is parented to the widget it is given,
// and its minimum height of 240 is what the popover takes as its height when asked for none.
QWidget* tallContent(QWidget* parent) {
    auto* content = new QLabel(QStringLiteral("content"), parent);
    content->setMinimumHeight(240);
    return content;
}

TEST(PopoverWindowTest, ItIsAsWideAsAskedAndAsTallAsItsContent) {
    PopoverWindow popover(tallContent);
    popover.setTransient(true);
    popover.setAnimates(false);
    // A height of 0 leaves the height to the content, so the popover comes out 380 by 240 as
    // checked below.
    popover.setContentSize(380, 0);
    popover.loadContent();
    popover.loadContent();  // once only
    EXPECT_EQ(popover.width(), 380);
    EXPECT_EQ(popover.height(), 240);
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(PopoverWindowTest, ItOpensAtTheIconOnTheStatusBarsSideWithinTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect anchor;
        QRect expected;
    };
    // Worked for the top panel: the anchor's centre x is (600 + 623) / 2 = 611, less half of 380
    // gives 421, and y starts at the anchor's bottom, 24. At the bottom the frame ends at the
    // anchor's top: 776 - 300 = 476. At the right edge 1269 - 190 = 1079 would end at 1459, so x
    // is pulled back to 1280 - 380 = 900; at the left edge -181 is raised to 0.
    const Case cases[] = {
        {"panel at the top", QRect(600, 0, 24, 24), QRect(421, 24, 380, 300)},
        {"panel at the bottom", QRect(600, 776, 24, 24), QRect(421, 476, 380, 300)},
        {"icon at the right edge", QRect(1260, 0, 20, 24), QRect(900, 24, 380, 300)},
        {"icon at the left edge", QRect(0, 0, 20, 24), QRect(0, 24, 380, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // placement is static and needs no window; the edge is minY in every case, yet the
        // bottom-panel case opens above the icon, so the side follows where the anchor sits on the
        // screen.
        EXPECT_EQ(PopoverWindow::placement(c.anchor, QSize(380, 300), PopoverEdge::minY, screen),
                  c.expected);
    }
}

TEST(PopoverWindowTest, EveryCloseSendsTheDidCloseNotice) {
    PopoverWindow popover(tallContent);
    popover.setContentSize(380, 0);
    popover.loadContent();
    int closes = 0;
    popover.setDidCloseHandler([&] { ++closes; });

    popover.performClose();  // not shown: nothing
    EXPECT_EQ(closes, 0);
    // With the popover never shown there is no frame to report.
    EXPECT_FALSE(popover.contentWindowFrame());

    popover.show(ScreenRect{600, 0, 24, 24}, PopoverEdge::minY);
    ASSERT_TRUE(popover.isShown());
    const auto frame = popover.contentWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 380);
    // The point is the anchor's horizontal middle, 6 pixels below its bottom edge at 24, so it
    // lies inside a frame opened beneath the icon.
    EXPECT_TRUE(frame->contains(ScreenPoint{612, 30}));
    // The screenshot is written to the working directory; no expectation reads it.
    popover.grab().save(QStringLiteral("popover.png"));

    popover.performClose();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 1);

    // Escape, the desktop's own way of dismissing a popup, ends the same way.
    popover.show(std::nullopt, PopoverEdge::minY);
    // A popover shown with no anchor still counts as shown, and Escape sent straight to it closes
    // it and raises the notice a second time.
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 2);
}

// A press on a window's background moves the window only once the pointer drags it: a click
// (press and release together, or a tremor below the desktop's drag distance) moves nothing.
TEST(PanelWindowEventsTest, OnlyADragBeyondTheDragDistanceMovesTheWindow) {
    QWidget panel;
    panel.resize(200, 200);
    sim::InMemoryKeyValueStore defaults;
    WindowFrameAutosave frame(panel, defaults, "Test");
    // The frame autosave is tied to the store under the name "Test", so any save it makes stays in
    // this test's own store.
    PanelWindowEvents events(panel, frame, {}, nullptr);
    int moves = 0;
    events.setStartMove([&moves] { ++moves; });
    // The thresholds below are relative to the platform's drag distance, read at run time, so the
    // cases hold whatever its value.
    const int distance = QApplication::startDragDistance();
    const QPoint origin(50, 50);
    auto send = [&panel](QEvent::Type type, QPoint at, Qt::MouseButton button,
                         Qt::MouseButtons buttons) {
        // sendEvent delivers at once, so the move count can be checked right after each call with
        // no event processing.
        QMouseEvent event(type, QPointF(at), QPointF(panel.mapToGlobal(at)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &event);
    };
    auto press = [&] { send(QEvent::MouseButtonPress, origin, Qt::LeftButton, Qt::LeftButton); };
    auto drag = [&](int dx) {
        send(QEvent::MouseMove, origin + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    };
    auto release = [&] { send(QEvent::MouseButtonRelease, origin, Qt::LeftButton, Qt::NoButton); };

    press();
    release();
    EXPECT_EQ(moves, 0) << "a click";
    press();
    drag(distance - 1);
    release();
    EXPECT_EQ(moves, 0) << "a tremor below the drag distance";
    press();
    drag(distance - 1);
    // With a distance of 10, the moves at 9, 10 and 30 must together start exactly one move:
    // crossing the threshold starts it, and going further does not start another.
    drag(distance);
    drag(distance + 20);
    release();
    EXPECT_EQ(moves, 1) << "a drag starts one move";
    // After a release, moving on starts nothing.
    drag(40);
    EXPECT_EQ(moves, 1);
    // The right button does not move the window.
    send(QEvent::MouseButtonPress, origin, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, origin + QPoint(40, 0), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(moves, 1);
}

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Each call builds a fresh controller over the same store, so a test can write the saved frame
    // first and see what construction makes of it.
    std::unique_ptr<PreferencesWindowController> make() {
        return std::make_unique<PreferencesWindowController>(defaults, activation,
                                                             makePreferencesPlaceholder);
    }
    // The key under which the controller's window frame is stored; the tests seed and read it
    // directly.
    const std::string key = "NSWindow Frame SentrelPreferences";
    sim::InMemoryKeyValueStore defaults;
    sim::RecordingApplication application;
    ActivationReasons activation{application};
};

TEST_F(PreferencesWindowTest, APanelOfFixedSizeTitledSentrelCentredOnTheScreen) {
    auto controller = make();
    QWidget* panel = controller->window();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(494, 560));
    // Equal minimum and maximum sizes keep the panel at 494 by 560.
    EXPECT_EQ(panel->minimumSize(), panel->maximumSize());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Sentrel"));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(centredOn(panel, available));
    EXPECT_FALSE(defaults.object(key));  // nothing saved before it moves
}

TEST_F(PreferencesWindowTest, ShowingTwiceShowsTheSamePanelAndClosingReleasesTheReason) {
    auto controller = make();
    // The reason is taken before showing, so the close below can be seen to release it.
    activation.acquireRegularActivation(ActivationReasons::kPreferences);
    controller->showWindow();
    QWidget* panel = controller->window();
    EXPECT_TRUE(panel->isVisible());
    controller->showWindow();
    EXPECT_EQ(controller->window(), panel);

    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(activation.regularActivationReasons().empty());
    // The last policy recorded for the application is accessory once no reason is left.
    EXPECT_EQ(application.policies.back(), ActivationPolicy::accessory);

    // Shown again: the same panel, not rebuilt.
    controller->showWindow();
    EXPECT_EQ(controller->window(), panel);
    EXPECT_TRUE(panel->isVisible());
    panel->close();
}

TEST_F(PreferencesWindowTest, AFrameOfFourNumbersIsDroppedAndTheWindowOpensCentred) {
    defaults.set(key, std::string("10 20 480 560"));
    auto controller = make();
    // Construction removes a frame of only four numbers from the store rather than keeping it.
    EXPECT_FALSE(defaults.object(key));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(centredOn(controller->window(), available));
}

TEST_F(PreferencesWindowTest, AFrameOfEightNumbersRestoresTheLastPositionAndMovesAreSaved) {
    // Runs of spaces between the numbers are accepted; the first four give the window's position
    // and size.
    defaults.set(key, std::string("40  60 494 560 0 0   800 600"));
    auto controller = make();
    ASSERT_TRUE(defaults.object(key));
    EXPECT_EQ(controller->window()->pos(), QPoint(40, 60));

    controller->showWindow();
    controller->window()->move(100, 120);
    // The frame is read right after the move, with no event processing between, so it is saved
    // during the move itself.
    const auto saved = std::get<std::string>(*defaults.object(key));
    const auto frame = SavedWindowFrame::parse(saved);
    ASSERT_TRUE(frame) << saved;
    // The new position is stored with the size unchanged.
    EXPECT_EQ(frame->window, (ScreenRect{100, 120, 494, 560}));
    controller->window()->close();

    // A frame off every screen is kept but not used.
    defaults.set(key, std::string("-5000 -5000 494 560 0 0 800 600"));
    auto second = make();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(centredOn(second->window(), available));
}

TEST(DistributionUpdaterTest, CheckingForUpdatesSaysThatThePackagesBringThem) {
    DistributionUpdater updater;
    auto controller = updater.startStandardController();
    ASSERT_NE(controller, nullptr);
    controller->checkForUpdates();
    QMessageBox* box = nullptr;
    // Among the top-level widgets, the visible one with this object name is taken; if several
    // match, the last one wins.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("sentrelUpdateInformation") &&
            widget->isVisible())
            box = qobject_cast<QMessageBox*>(widget);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), DistributionUpdater::checkText());
    EXPECT_TRUE(box->text().contains(QStringLiteral("distribution's packages")));
    // checkForUpdates has already returned with the box visible, since it is shown without a modal
    // loop.
    EXPECT_FALSE(box->isModal());
    box->close();
}

}  // namespace
}  // namespace sentrel
