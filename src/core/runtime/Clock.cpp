#include "core/runtime/Clock.hpp"

#include <ctime>

namespace sentrel {

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

int SystemClock::localHour(TimePoint t) const {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    std::tm local{};
    localtime_r(&secs, &local);
    return local.tm_hour;
}

}  // namespace sentrel
