#include "core/runtime/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

TEST(NotificationCenterTest, DeliversByNameOnTheObserversExecutorOnALaterTurn) {
    VirtualScheduler scheduler;
    NotificationCenter center;
    std::vector<std::string> seen;
    auto a =
        center.addObserver("SentrelAutomationStalled", scheduler.mainShared(),
                           [&](const Notification& n) { seen.push_back("stalled " + n.object); });
    auto b = center.addObserver("SentrelAutomationRecovered", nullptr, [&](const Notification& n) {
        seen.push_back("recovered " + n.object);
    });
    center.post("SentrelAutomationStalled", "lock");
    center.post("SentrelAutomationRecovered", "playback");
    EXPECT_EQ(seen, (std::vector<std::string>{"recovered playback"}));
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"recovered playback", "stalled lock"}));
}

TEST(NotificationCenterTest, RemovedObserverGetsNothingEvenIfAlreadyQueued) {
    VirtualScheduler scheduler;
    NotificationCenter center;
    int calls = 0;
    auto sub =
        center.addObserver("X", scheduler.mainShared(), [&](const Notification&) { ++calls; });
    center.post("X", "");
    sub.cancel();
    std::thread other([&] { center.post("X", ""); });
    other.join();
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sentrel
