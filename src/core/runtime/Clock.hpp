#pragma once

#include <chrono>

namespace sentrel {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;
using Seconds = std::chrono::duration<double>;

// The clocks all core code reads. Core code never asks the standard library for the
// time itself, so that tests can run whole behaviours on one virtual timeline.
//
// Two readings: `now()` is the wall clock, for what a person reads (timestamps in texts, file
// names, the webhook, the report); a person or the network may step it either way at any moment.
// `monotonicNow()` only moves forward at the pace of real time; every interval (throttles, gaps,
// thresholds, watchdogs, deadlines) is measured on it. Its instants mean nothing as dates: compare
// them only with other monotonic readings.
class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    virtual TimePoint monotonicNow() const = 0;
    // Hour of day (0 to 23) of `t` in the user's time zone.
    virtual int localHour(TimePoint t) const = 0;

    int currentLocalHour() const { return localHour(now()); }

    // A fixed instant long before any real reading. Not TimePoint::min(): `now - distantPast()`
    // must not overflow.
    static constexpr TimePoint distantPast() {
        return TimePoint{std::chrono::seconds{-5'000'000'000LL}};  // about the year 1811
    }
};

// Seconds from `from` to `to`, negative when `to` lies before `from`.
inline double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

inline TimePoint addSeconds(TimePoint t, double seconds) {
    return t + std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds{seconds});
}

// Wall time from the system clock, monotonic time from the steady clock, local hour from the C
// library's time zone as it is at the moment of the call.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    TimePoint monotonicNow() const override;
    int localHour(TimePoint t) const override;
};

}  // namespace sentrel
