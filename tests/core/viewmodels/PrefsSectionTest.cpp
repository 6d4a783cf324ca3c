// The section table, the version line and the hour pickers' labels and indexes.

#include <gtest/gtest.h>

#include "core/viewmodels/PrefsSection.hpp"
#include "platform/sim/FixedSystemInfo.hpp"

namespace sentrel {
namespace {

TEST(PrefsSectionTest, TheSectionsInOrderWithTitlesThatNameThemBackAndNothingElse) {
    const std::array<std::pair<PrefsSection, std::string_view>, 4> table{{
        {PrefsSection::general, "General"},
        {PrefsSection::vell, "Grace & Keys"},
        {PrefsSection::appRules, "Per-App Rules"},
        {PrefsSection::orrin, "Face & Extras"},
    }};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(kAllPrefsSections[i], table[i].first);
        EXPECT_EQ(rawValue(table[i].first), table[i].second);
        EXPECT_EQ(fromRawValue(table[i].second), table[i].first);
    }
    for (const std::string_view other : {"", "general", "General ", "Per-App rules", "vell"})
        EXPECT_EQ(fromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(symbolName(PrefsSection::general), "gearshape.fill");
    EXPECT_EQ(symbolName(PrefsSection::vell), "star.fill");
    EXPECT_EQ(symbolName(PrefsSection::appRules), "app.badge.fill");
    EXPECT_EQ(symbolName(PrefsSection::orrin), "sparkles");
}

TEST(PrefsSectionTest, TheVersionIsTheBuildsOrOnePointZeroWithoutOne) {
    sim::FixedSystemInfo info;
    info.setVersion("2.3.1");
    EXPECT_EQ(appVersionString(info), "2.3.1");
    info.setVersion(std::nullopt);
    EXPECT_EQ(appVersionString(info), "1.0");
}

TEST(PrefsSectionTest, HourLabelsOfTheTwelveHourClock) {
    const std::pair<int, const char*> table[] = {
        {0, "12 AM"},  {1, "1 AM"},  {8, "8 AM"},  {11, "11 AM"},
        {12, "12 PM"}, {13, "1 PM"}, {18, "6 PM"}, {23, "11 PM"},
    };
    for (const auto& [hour, label] : table)
        EXPECT_EQ(hourLabel(hour), label) << hour;
}

TEST(PrefsSectionTest, AStoredHourOutsideTheDaySelectsNoEntry) {
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_EQ(hourPickerIndex(hour), hour);
    for (const int bad : {-1, 24, 99, -2147483647 - 1, 2147483647})
        EXPECT_EQ(hourPickerIndex(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace sentrel
