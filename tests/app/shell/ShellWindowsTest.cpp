// The application delegate with the real popover and preferences windows (offscreen), the
// rest of the world simulated in virtual time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/shell/MenuBarContent.hpp"
#include "app/shell/PopoverWindow.hpp"
#include "app/shell/PreferencesWindowController.hpp"
#include "app/shell/QtApplication.hpp"
#include "core/shell/ShellWorld.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {
namespace {

std::vector<QWidget*> visibleWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            windows.push_back(widget);
    }
    return windows;
}

class ShellWindowsTest : public ::testing::Test {
protected:
    ShellWindowsTest()
        : popover([this](QWidget* parent) {
              return makeMenuBarContent(MenuBarContext{world->settings(), *world->manager,
                                                       *world->engine.engine, cameraPrivacy},
                                        parent);
          }) {
        world = std::make_unique<ShellWorld>(
            [](sim::InMemoryKeyValueStore& d) { d.set("hasCompletedOnboarding", true); },
            ShellWorld::Overrides{
                &popover, &application, [this]() -> PreferencesWindow& {
                    if (!preferences)
                        preferences = std::make_unique<PreferencesWindowController>(
                            world->engine.defaults, world->activation, makePreferencesPlaceholder);
                    return *preferences;
                }});
        world->launch();
        world->settle();
    }
    ~ShellWindowsTest() override {
        for (QWidget* widget : visibleWindows())
            widget->hide();
        world.reset();
    }

    struct NoPrivacyLink final : CameraPrivacySettings {
        std::optional<SettingsLink> cameraPrivacyLink() const override { return std::nullopt; }
        void open(const SettingsLink&) override {}
    } cameraPrivacy;
    QtApplication application;
    PopoverWindow popover;
    std::unique_ptr<PreferencesWindowController> preferences;
    std::unique_ptr<ShellWorld> world;
};

TEST_F(ShellWindowsTest, ReopeningOpensThePreferencesPanelAndNothingElse) {
    EXPECT_TRUE(visibleWindows().empty());
    EXPECT_FALSE(world->delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(visibleWindows().empty());  // the panel follows 0.2 s later
    world->advance(0.2);
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(visibleWindows(), std::vector<QWidget*>{preferences->window()});

    preferences->window()->close();
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_TRUE(visibleWindows().empty());
}

TEST_F(ShellWindowsTest, TheStatusButtonTogglesTheRealPopoverAndItsGuardHolds) {
    auto& button = world->button();
    button.click(StatusButtonEvent::leftMouseUp);
    ASSERT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.width(), 380);
    EXPECT_EQ(visibleWindows(), std::vector<QWidget*>{&popover});

    // Escape (or a press outside) closes it; the click that follows at once does not reopen it.
    QTest::keyClick(&popover, Qt::Key_Escape);
    ASSERT_FALSE(popover.isVisible());
    EXPECT_EQ(world->delegate->closedAt(), world->engine.scheduler.now());
    world->advance(0.01);
    button.click(StatusButtonEvent::leftMouseUp);
    EXPECT_FALSE(popover.isVisible());
    button.click(StatusButtonEvent::leftMouseUp);
    EXPECT_TRUE(popover.isVisible());

    // Opening the preferences closes the popover first.
    world->delegate->openPreferences();
    EXPECT_FALSE(popover.isVisible());
    world->advance(0.2);
    EXPECT_EQ(visibleWindows(), std::vector<QWidget*>{preferences->window()});
}

}  // namespace
}  // namespace sentrel::test
