#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/ThreadParking.hpp"

namespace sentrel {

// One virtual timeline for the clock and every executor of a test. Time moves only when the test
// says so; all executors are drained on the test's thread, one item at a time, in order of due
// time and then of posting. Threads of our own (automation lanes) take part through
// ThreadParking: runUntilIdle() waits until each of them is parked with nothing to do.
class VirtualScheduler final : public Clock, public ThreadParking {
public:
    // Monday 2025-01-06 09:00:00 UTC, local hour 9 with the default zero offset.
    static TimePoint defaultStart();

    explicit VirtualScheduler(TimePoint start = defaultStart());
    ~VirtualScheduler() override;
    VirtualScheduler(const VirtualScheduler&) = delete;
    VirtualScheduler& operator=(const VirtualScheduler&) = delete;

    // Clock. The wall clock is the timeline plus the sum of the steps given to stepWallClock;
    // the monotonic reading is the timeline itself.
    TimePoint now() const override;
    TimePoint monotonicNow() const override;
    int localHour(TimePoint t) const override;
    // Sets the wall clock forward (positive) or back (negative) as a person or time sync does,
    // without moving the timeline: nothing falls due and no monotonic reading changes.
    void stepWallClock(Seconds step);
    // The user's time zone as a fixed offset from UTC.
    void setUtcOffset(std::chrono::seconds offset);

    // ThreadParking
    std::shared_ptr<ParkSlot> enroll(std::string name) override;

    // A new serial executor on this timeline.
    std::shared_ptr<Executor> makeExecutor(std::string label);
    // The main executor (created with the scheduler).
    Executor& main();
    std::shared_ptr<Executor> mainShared();

    // Runs everything that is due now, including work that becomes due meanwhile, until every
    // executor is empty up to now and every enrolled thread is parked with its condition false.
    void runUntilIdle();
    // Moves time forward in steps to each due item up to now + d, running what is due at each.
    void advanceBy(Seconds d);
    // `t` is a point on the timeline (a monotonic reading; the wall clock reads the same until
    // it is stepped).
    void advanceTo(TimePoint t);
    // Items posted and not yet run or cancelled, due at any time.
    std::size_t pendingCount() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<Executor> main_;
};

}  // namespace sentrel
