#include "platform/sim/SimulatedSleepWakeMonitor.hpp"

#include <gtest/gtest.h>

#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel::sim {
namespace {

TEST(SimulatedSleepWakeMonitorTest, NoticesArriveOnTheObserversExecutorOnALaterTurn) {
    VirtualScheduler scheduler;
    SimulatedSleepWakeMonitor monitor;
    std::vector<std::string> events;
    auto first = monitor.observe(
        scheduler.mainShared(), [&] { events.push_back("first sleep"); },
        [&] { events.push_back("first wake"); });
    auto second = monitor.observe(
        scheduler.makeExecutor("other"), [&] { events.push_back("second sleep"); },
        [&] { events.push_back("second wake"); });
    EXPECT_EQ(monitor.observerCount(), 2u);

    monitor.sleep();
    EXPECT_TRUE(events.empty()) << "never inline";
    scheduler.runUntilIdle();
    monitor.wake();
    first.cancel();  // before its wake notice ran
    scheduler.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"first sleep", "second sleep", "second wake"}));
    EXPECT_EQ(monitor.observerCount(), 1u);
}

}  // namespace
}  // namespace sentrel::sim
