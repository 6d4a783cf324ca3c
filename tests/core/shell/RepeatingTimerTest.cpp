#include <gtest/gtest.h>

#include "core/runtime/RepeatingTimer.hpp"
#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

TEST(RepeatingTimerTest, TicksEveryIntervalUntilInvalidatedEvenFromItsOwnTick) {
    VirtualScheduler scheduler;
    int ticks = 0;
    std::shared_ptr<RepeatingTimer> timer;
    timer = RepeatingTimer::schedule(scheduler.main(), Seconds{0.05}, [&] {
        if (++ticks == 5)
            timer->invalidate();
    });
    scheduler.advanceBy(Seconds{0.049});
    EXPECT_EQ(ticks, 0);
    scheduler.advanceBy(Seconds{0.001});
    EXPECT_EQ(ticks, 1);
    scheduler.advanceBy(Seconds{1});
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(RepeatingTimerTest, ATimerThatIsNotKeptGoesOn) {
    VirtualScheduler scheduler;
    int ticks = 0;
    RepeatingTimer::schedule(scheduler.main(), Seconds{60}, [&] { ++ticks; });
    scheduler.advanceBy(Seconds{600});
    EXPECT_EQ(ticks, 10);
}

}  // namespace
}  // namespace sentrel
