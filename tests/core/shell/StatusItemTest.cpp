// The status item: its set-up, the icon's opacity by state (pulse, dip, reduce motion), the
// popover's toggle and its guard, outside clicks, and the right-click menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/shell/ShellWorld.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {
namespace {

void completedOnboarding(sim::InMemoryKeyValueStore& defaults) {
    defaults.set("hasCompletedOnboarding", true);
}

class StatusItemTest : public ::testing::Test {
protected:
    StatusItemTest() {
        world.launch();
        world.settle();
    }
    sim::ScriptedStatusBarButton& button() { return world.button(); }
    // Puts the camera manager into a state as its own work would, and lets the deliveries run.
    void setState(bool monitoring, PresenceState state) {
        world.manager->isMonitoring = monitoring;
        world.manager->presenceState = state;
        world.settle();
    }
    PresenceState absent() const { return PresenceState::absent(world.engine.scheduler.now()); }

    ShellWorld world{completedOnboarding};
};

TEST_F(StatusItemTest, SetUpGivesAThirtyPointItemWithTheTemplateImageAndItsLabel) {
    EXPECT_EQ(world.statusBar.lengths, std::vector<double>{30});
    EXPECT_EQ(button().imageName, "mirel.menubar");
    EXPECT_EQ(button().imageSide, 22);
    EXPECT_TRUE(button().imageIsTemplate);
    EXPECT_EQ(button().accessibilityLabel, "Sentrel");
    EXPECT_TRUE(world.popover.transient);
    EXPECT_FALSE(world.popover.animates);
    EXPECT_EQ(world.popover.contentWidth, 380);
    EXPECT_EQ(world.popover.contentHeight, 0);
    EXPECT_EQ(world.popover.contentLoads, 1);
}

TEST_F(StatusItemTest, OpacityAndAccessibilityValueFollowMonitoringAndPresence) {
    struct Case {
        const char* name;
        bool monitoring;
        PresenceState state;
        double opacity;
        const char* value;
    };
    const Case cases[] = {
        {.name = "off",
         .monitoring = false,
         .state = PresenceState::present(),
         .opacity = 0.3,
         .value = "Monitoring paused"},
        {.name = "present",
         .monitoring = true,
         .state = PresenceState::present(),
         .opacity = 1.0,
         .value = "Monitoring active"},
        {.name = "off while away",
         .monitoring = false,
         .state = PresenceState::absent(VirtualScheduler::defaultStart()),
         .opacity = 0.3,
         .value = "Monitoring paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setState(c.monitoring, c.state);
        EXPECT_DOUBLE_EQ(button().alphaValue(), c.opacity);
        EXPECT_EQ(button().accessibilityValue, c.value);
        EXPECT_FALSE(world.delegate->isPulsing());
    }
}

TEST_F(StatusItemTest, ThePulseRunsFromFullDownToHalfAndBackInTwentyTicks) {
    setState(true, PresenceState::present());
    button().alphaHistory.clear();
    setState(true, absent());
    ASSERT_TRUE(world.delegate->isPulsing());
    for (int tick = 0; tick < 21; ++tick)
        world.advance(0.05);

    // 1.0 when the pulse starts, then 1.0 (the first tick only turns the direction), 0.95 ...
    // 0.5, 0.55 ... 1.0.
    std::vector<double> expected{1.0, 1.0};
    for (int step = 1; step <= 10; ++step)
        expected.push_back(1.0 - 0.05 * step);
    for (int step = 1; step <= 10; ++step)
        expected.push_back(0.5 + 0.05 * step);
    // The assignment of the absence also redrew the item once (subscription 1 is not involved:
    // only presence changed), so the pulse's values are the tail of the history.
    ASSERT_GE(button().alphaHistory.size(), expected.size());
    const std::vector<double> tail(
        button().alphaHistory.end() - static_cast<std::ptrdiff_t>(expected.size()),
        button().alphaHistory.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(tail[i], expected[i], 1e-9) << "value " << i;
    // The turns land exactly on the bounds.
    EXPECT_EQ(tail[11], 0.5);
    EXPECT_EQ(tail[1], 1.0);
}

TEST_F(StatusItemTest, SwitchingMonitoringOffWhileAwayStopsThePulseAtPaused) {
    setState(true, absent());
    ASSERT_TRUE(world.delegate->isPulsing());
    world.advance(0.2);
    world.manager->isMonitoring = false;
    world.settle();
    EXPECT_FALSE(world.delegate->isPulsing());
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.3);
    EXPECT_EQ(button().accessibilityValue, "Monitoring paused");
    const auto values = button().alphaHistory.size();
    world.advance(1);
    EXPECT_EQ(button().alphaHistory.size(), values);
}

TEST_F(StatusItemTest, ADepartureDipsTheIconBrieflyThenItReturns) {
    setState(true, PresenceState::present());
    setState(true, PresenceState::triggered());
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.2);
    world.advance(0.14);
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.2);
    world.advance(0.02);
    EXPECT_DOUBLE_EQ(button().alphaValue(), 1.0);

    // Monitoring went off during the next departure's dip: it ends at 0.3.
    setState(true, PresenceState::present());
    setState(true, PresenceState::triggered());
    world.manager->isMonitoring = false;
    world.advance(0.2);
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.3);
}

// Every analysis assigns the camera manager's state again, equal or not (a published property
// notifies every assignment); the icon animates only when the state changes.
TEST_F(StatusItemTest, AStateAssignedAgainByEachAnalysisNeitherRestartsThePulseNorDipsAgain) {
    setState(true, PresenceState::present());
    const PresenceState away = absent();
    setState(true, away);
    ASSERT_TRUE(world.delegate->isPulsing());
    button().alphaHistory.clear();
    // Two seconds of analyses every 0.5 s while the user stays away: the pulse runs on through
    // its full cycle, down to 0.5 and back, and is never put back to full mid-way.
    for (int analysis = 0; analysis < 4; ++analysis) {
        world.advance(0.5);
        setState(true, away);
    }
    ASSERT_GE(button().alphaHistory.size(), 40u);
    for (std::size_t i = 1; i < button().alphaHistory.size(); ++i) {
        EXPECT_LE(std::abs(button().alphaHistory[i] - button().alphaHistory[i - 1]), 0.05 + 1e-9)
            << "the opacity jumped at value " << i;
    }
    EXPECT_NE(std::find(button().alphaHistory.begin(), button().alphaHistory.end(), 0.5),
              button().alphaHistory.end());

    // The departure dips the icon once, however often the declared state is assigned again.
    setState(true, PresenceState::triggered());
    for (int analysis = 0; analysis < 4; ++analysis) {
        world.advance(0.05);
        setState(true, PresenceState::triggered());
        world.advance(0.45);
    }
    const auto dips = std::count(button().alphaHistory.begin(), button().alphaHistory.end(), 0.2);
    EXPECT_EQ(dips, 1);
    EXPECT_DOUBLE_EQ(button().alphaValue(), 1.0);
    EXPECT_FALSE(world.delegate->isPulsing());

    // The next departure, after a return, dips again.
    setState(true, PresenceState::present());
    setState(true, PresenceState::triggered());
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.2);
}

TEST_F(StatusItemTest, ReducedMotionHoldsASteadyOpacityInsteadOfPulsing) {
    world.reduceMotion.on = true;
    setState(true, absent());
    EXPECT_FALSE(world.delegate->isPulsing());
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.65);
    world.advance(1);
    EXPECT_DOUBLE_EQ(button().alphaValue(), 0.65);
}

TEST_F(StatusItemTest, ALeftClickTogglesThePopoverAndAClickRightAfterItClosedDoesNotReopenIt) {
    button().click(StatusButtonEvent::leftMouseUp);
    ASSERT_TRUE(world.popover.isShown());
    EXPECT_EQ(world.popover.lastAnchor, button().frame);
    EXPECT_EQ(world.popover.lastEdge, PopoverEdge::minY);
    EXPECT_EQ(world.application.activations, 1);
    EXPECT_EQ(world.popover.keyRequests, 1);
    EXPECT_EQ(world.mouse.globalCount(), 1u);
    EXPECT_EQ(world.mouse.localCount(), 1u);

    // A second click closes it; the close notice stamps the time and removes both monitors,
    // the global one first.
    button().click(StatusButtonEvent::leftMouseUp);
    EXPECT_FALSE(world.popover.isShown());
    EXPECT_EQ(world.delegate->closedAt(), world.engine.scheduler.now());
    EXPECT_EQ(world.mouse.removed, (std::vector<MouseEventMonitor::Handle>{1, 2}));
    EXPECT_FALSE(world.delegate->hasClickMonitors());
    world.advance(0.1);

    // A mouse-down elsewhere closed it; the mouse-up on the button 0.04 s later does not open it
    // again, and clears the guard, so the next click opens it.
    button().click(StatusButtonEvent::leftMouseUp);
    ASSERT_TRUE(world.popover.isShown());
    world.mouse.mouseDown(ScreenPoint{1210, 10}, true);
    ASSERT_FALSE(world.popover.isShown());
    world.advance(0.04);
    button().click(StatusButtonEvent::leftMouseUp);
    EXPECT_FALSE(world.popover.isShown());
    EXPECT_EQ(world.delegate->closedAt(), Clock::distantPast());
    button().click(StatusButtonEvent::leftMouseUp);
    EXPECT_TRUE(world.popover.isShown());

    // 0.05 s after a close is late enough.
    world.popover.performClose();
    world.advance(0.05);
    button().click(StatusButtonEvent::none);
    EXPECT_TRUE(world.popover.isShown());
}

TEST_F(StatusItemTest, OnlyMouseDownsOutsideThePopoverCloseIt) {
    button().click(StatusButtonEvent::leftMouseUp);
    const auto frame = world.popover.frame;
    world.mouse.mouseDown(ScreenPoint{frame.x + 10, frame.y + 10}, false);
    world.mouse.mouseDown(ScreenPoint{frame.x + frame.width - 1, frame.y + frame.height - 1},
                          false);
    EXPECT_TRUE(world.popover.isShown());
    world.mouse.mouseDown(ScreenPoint{frame.x - 1, frame.y + 10}, false);
    EXPECT_FALSE(world.popover.isShown());

    button().click(StatusButtonEvent::leftMouseUp);
    world.advance(0.1);
    button().click(StatusButtonEvent::leftMouseUp);  // closes
    world.advance(0.1);
    button().click(StatusButtonEvent::leftMouseUp);
    world.mouse.mouseDown(ScreenPoint{10, 700}, true);
    EXPECT_FALSE(world.popover.isShown());
}

TEST_F(StatusItemTest, ARightClickOpensTheMenuOnlyAndTheNextLeftClickOpensThePopover) {
    button().click(StatusButtonEvent::rightMouseUp);
    ASSERT_EQ(button().openedMenus.size(), 1u);
    EXPECT_FALSE(world.popover.isShown());
    const auto& menu = button().openedMenus.front();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, "Preferences…");
    EXPECT_EQ(menu[0].keyEquivalent, ",");
    EXPECT_EQ(menu[1].title, "Check for Updates…");
    EXPECT_EQ(menu[1].keyEquivalent, "");
    EXPECT_TRUE(menu[2].isSeparator);
    EXPECT_EQ(menu[3].title, "Quit Sentrel");
    EXPECT_EQ(menu[3].keyEquivalent, "q");

    // Detached on the next turn.
    ASSERT_TRUE(world.statusBar.last->menu);
    world.settle();
    EXPECT_FALSE(world.statusBar.last->menu);
    button().click(StatusButtonEvent::leftMouseUp);
    EXPECT_TRUE(world.popover.isShown());
    EXPECT_EQ(button().openedMenus.size(), 1u);

    // The items' actions.
    menu[1].action();
    EXPECT_EQ(world.updater.checks, 1);
    menu[0].action();
    EXPECT_FALSE(world.popover.isShown());  // the popover closes for the preferences
    world.advance(0.2);
    EXPECT_EQ(world.preferences.shows, 1);
    menu[3].action();
    EXPECT_EQ(world.application.terminations, 1);
}

TEST(StatusItemWithoutTrayTest, WithoutATrayNothingOpensAndNothingBreaks) {
    ShellWorld world(completedOnboarding);
    world.statusBar.hasTray = false;
    world.launch();
    world.settle();
    ASSERT_NE(world.statusBar.last, nullptr);
    EXPECT_EQ(world.statusBar.last->button(), nullptr);

    world.delegate->togglePopover();
    world.delegate->handleStatusButtonClick(StatusButtonEvent::leftMouseUp);
    world.delegate->showStatusMenu();
    world.manager->isMonitoring = true;
    world.manager->presenceState = PresenceState::absent(world.engine.scheduler.now());
    world.settle();
    world.advance(1);
    EXPECT_FALSE(world.popover.isShown());
    EXPECT_EQ(world.popover.shows, 0);
    EXPECT_FALSE(world.delegate->isPulsing());
    // The status menu's Preferences item still works from elsewhere: reopen.
    world.delegate->applicationShouldHandleReopen(false);
    world.advance(0.2);
    EXPECT_EQ(world.preferences.shows, 1);
}

}  // namespace
}  // namespace sentrel::test
