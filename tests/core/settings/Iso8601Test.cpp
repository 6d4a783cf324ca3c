#include "core/runtime/Iso8601.hpp"

#include <gtest/gtest.h>

#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

TEST(Iso8601Test, UtcWholeSecondsRoundedDown) {
    using namespace std::chrono_literals;
    const TimePoint start = VirtualScheduler::defaultStart();
    EXPECT_EQ(formatIso8601(start), "2025-01-06T09:00:00Z");
    EXPECT_EQ(formatIso8601(start + 999ms), "2025-01-06T09:00:00Z");
    EXPECT_EQ(formatIso8601(start + 15h + 1s), "2025-01-07T00:00:01Z");
    EXPECT_EQ(formatIso8601(TimePoint{} - 1ns), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatIso8601(Clock::distantPast()), "1811-07-23T15:06:40Z");
}

}  // namespace
}  // namespace sentrel
