#include "core/runtime/Clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sentrel {
namespace {

// Restores TZ (and the C library's idea of the zone) when a test ends.
class ZoneGuard {
public:
    ZoneGuard() {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
    }
    ~ZoneGuard() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> saved_;
};

// A user who travels or picks another zone is judged in the new zone at once, not in the one that
// was in force when the process started.
TEST(SystemClockTest, LocalHourFollowsAZoneChangeBetweenTwoCalls) {
    ZoneGuard guard;
    const SystemClock clock;
    const TimePoint noonUtc = TimePoint{std::chrono::seconds{1'736'164'800}};  // 2025-01-06 12:00Z

    ::setenv("TZ", "UTC0", 1);
    EXPECT_EQ(clock.localHour(noonUtc), 12);
    ::setenv("TZ", "XST-5", 1);  // five hours east of UTC
    EXPECT_EQ(clock.localHour(noonUtc), 17);
    ::setenv("TZ", "YST7", 1);  // seven hours west
    EXPECT_EQ(clock.localHour(noonUtc), 5);
}

}  // namespace
}  // namespace sentrel
