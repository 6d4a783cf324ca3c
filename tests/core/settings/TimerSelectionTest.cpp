// The sensitivity timer's selection binding and the custom seconds rules, against the real
// settings store (whose every assignment is written to the defaults at once).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/SettingsWorld.hpp"
#include "core/settings/TimerSelection.hpp"

namespace sentrel {
namespace {

using test::SettingsWorld;

TEST(TimerSelectionTest, OptionsAreTheThreePresetsAndCustom) {
    std::vector<std::pair<std::string, int>> options;
    for (const TimerOption& option : kTimerOptions)
        options.emplace_back(option.label, option.value);
    EXPECT_EQ(options, (std::vector<std::pair<std::string, int>>{
                           {"5 sec", 5}, {"15 sec", 15}, {"30 sec", 30}, {"Custom", -1}}));
}

TEST(TimerSelectionTest, ReadsCustomWhileTheCustomTimerIsUsedElseThePreset) {
    SettingsWorld w;
    EXPECT_EQ(timerSelection(w.settings), 15);
    w.settings.sensitivityTimerPreset = 20;  // a value no option has
    EXPECT_EQ(timerSelection(w.settings), 20);
    w.settings.useCustomTimer = true;
    EXPECT_EQ(timerSelection(w.settings), kCustomTimerSelection);
}

TEST(TimerSelectionTest, CustomAndPresetsSwitchTheCustomTimerAndKeepBothValues) {
    SettingsWorld w;
    w.settings.customTimerValue = 45;

    setTimerSelection(w.settings, kCustomTimerSelection);
    EXPECT_TRUE(w.settings.useCustomTimer.get());
    EXPECT_EQ(w.settings.sensitivityTimerPreset.get(), 15);
    EXPECT_EQ(w.stored("useCustomTimer"), StoredValue(true));
    EXPECT_FALSE(w.stored("sensitivityTimerPreset").has_value()) << "the preset is not touched";

    setTimerSelection(w.settings, 30);
    EXPECT_FALSE(w.settings.useCustomTimer.get());
    EXPECT_EQ(w.settings.sensitivityTimerPreset.get(), 30);
    EXPECT_EQ(w.settings.customTimerValue.get(), 45);
    EXPECT_EQ(w.stored("useCustomTimer"), StoredValue(false));
    EXPECT_EQ(w.stored("sensitivityTimerPreset"), StoredValue(std::int64_t{30}));
    EXPECT_EQ(customTimerText(w.settings), "45");
}

// The custom switch goes off before the preset is stored: whoever follows the preset sees the
// custom timer already off.
TEST(TimerSelectionTest, APresetTurnsTheCustomTimerOffBeforeItIsStored) {
    SettingsWorld w;
    w.settings.useCustomTimer = true;
    std::vector<std::string> order;
    auto a = w.settings.useCustomTimer.publisher().dropFirst().sink(
        [&](bool v) { order.push_back(v ? "custom on" : "custom off"); });
    auto b = w.settings.sensitivityTimerPreset.publisher().dropFirst().sink(
        [&](int v) { order.push_back("preset " + std::to_string(v)); });
    setTimerSelection(w.settings, 5);
    EXPECT_EQ(order, (std::vector<std::string>{"custom off", "preset 5"}));
}

TEST(TimerSelectionTest, DecimalIntegersAreReadStrictly) {
    constexpr std::int64_t kMax = INT64_MAX;
    constexpr std::int64_t kMin = INT64_MIN;
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"45", 45},
        {"+45", 45},
        {"-20", -20},
        {"0045", 45},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++45", std::nullopt},
        {"+-45", std::nullopt},
        {" 45", std::nullopt},
        {"45 ", std::nullopt},
        {"45s", std::nullopt},
        {"4.5", std::nullopt},
        {"1,000", std::nullopt},
        {"0x2D", std::nullopt},
        {"\xD9\xA4\xD9\xA5", std::nullopt},  // Arabic-Indic digits four and five
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseDecimalInteger(text), expected) << '"' << text << '"';
}

TEST(TimerSelectionTest, OnlyWholeNumbersFromTenToThreeHundredAreStored) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"45", 45},
        {"+45", 45},
        {"10", 10},
        {"300", 300},
        {"5", std::nullopt},
        {"9", std::nullopt},
        {"301", std::nullopt},
        {"-20", std::nullopt},
        {" 45", std::nullopt},
        {"45s", std::nullopt},
        {"4.5", std::nullopt},
        {"", std::nullopt},
        {"4294967341", std::nullopt},  // 45 more than 2^32: must not wrap into range
    };
    for (const auto& [text, expected] : cases) {
        SettingsWorld w;
        EXPECT_EQ(applyCustomTimerText(w.settings, text), expected.has_value()) << text;
        EXPECT_EQ(w.settings.customTimerValue.get(), expected.value_or(60)) << text;
        if (expected)
            EXPECT_EQ(w.stored("customTimerValue"), StoredValue(std::int64_t{*expected})) << text;
        else
            EXPECT_FALSE(w.stored("customTimerValue").has_value()) << text;
    }
}

}  // namespace
}  // namespace sentrel
