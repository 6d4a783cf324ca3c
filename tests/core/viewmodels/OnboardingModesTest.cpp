// The modes page's bindings: the bottom button's label, the timer, and the custom timer switched
// off by any preset change while the page is shown.
#include <gtest/gtest.h>

#include "core/settings/SettingsWorld.hpp"
#include "core/viewmodels/OnboardingModes.hpp"

namespace sentrel::test {
namespace {

TEST(OnboardingModesTest, TheButtonReadsSkipUntilAModeIsOn) {
    SettingsWorld w;
    OnboardingModes modes(w.settings);
    EXPECT_EQ(modes.continueLabel(), "Skip for Now");
    w.settings.watchModeEnabled = true;
    EXPECT_EQ(modes.continueLabel(), "Continue");
    w.settings.watchModeEnabled = false;
    w.settings.shieldModeEnabled = true;
    EXPECT_EQ(modes.continueLabel(), "Continue");
    w.settings.shieldModeEnabled = false;
    EXPECT_EQ(modes.continueLabel(), "Skip for Now");
}

TEST(OnboardingModesTest, ChoosingAPresetSwitchesTheCustomTimerOffAndStoresIt) {
    SettingsWorld w;
    w.settings.useCustomTimer = true;
    w.settings.sensitivityTimerPreset = 20;  // none of the segments
    OnboardingModes modes(w.settings);
    // The selection is the preset itself, also while a custom timer is used.
    EXPECT_EQ(modes.timerSelection(), 20);
    modes.setTimerSelection(30);
    EXPECT_EQ(w.stored("useCustomTimer"), StoredValue{false});
    EXPECT_EQ(w.stored("sensitivityTimerPreset"), StoredValue{std::int64_t{30}});
    EXPECT_EQ(modes.timerSelection(), 30);
}

TEST(OnboardingModesTest, APresetChangedElsewhereWhileShownSwitchesTheCustomTimerOff) {
    SettingsWorld w;
    w.settings.useCustomTimer = true;
    OnboardingModes modes(w.settings);

    // Coming on screen with a custom timer is no change.
    modes.pageAppeared();
    EXPECT_TRUE(w.settings.useCustomTimer.get());
    // Assigning the same preset again is no change either.
    w.settings.sensitivityTimerPreset = w.settings.sensitivityTimerPreset.get();
    EXPECT_TRUE(w.settings.useCustomTimer.get());
    // A different preset from anywhere (the popover, say) is.
    w.settings.sensitivityTimerPreset = 5;
    EXPECT_FALSE(w.settings.useCustomTimer.get());
    EXPECT_EQ(w.stored("useCustomTimer"), StoredValue{false});

    // Once the page is gone, a preset change leaves the custom timer alone.
    modes.pageDisappeared();
    w.settings.useCustomTimer = true;
    w.settings.sensitivityTimerPreset = 15;
    EXPECT_TRUE(w.settings.useCustomTimer.get());
}

}  // namespace
}  // namespace sentrel::test
