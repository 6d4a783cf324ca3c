#include "core/runtime/Clock.hpp"

#include <ctime>

namespace sentrel {

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

TimePoint SystemClock::monotonicNow() const {
    return TimePoint{std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())};
}

int SystemClock::localHour(TimePoint t) const {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    std::tm local{};
    // localtime_r reads the zone only once per process; tzset() reads TZ and the zone file again
    // (the C library reloads the file only when it changed), so a user who travels or picks
    // another zone is judged in the new one at once.
    tzset();
    localtime_r(&secs, &local);
    return local.tm_hour;
}

}  // namespace sentrel
