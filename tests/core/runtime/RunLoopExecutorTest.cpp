#include "core/runtime/RunLoopExecutor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace sentrel {
namespace {

// Real-time checks of the timer machinery itself; everything else runs in virtual time.
TEST(RunLoopExecutorTest, RunsPostsInOrderAndDelaysAfterTheirTime) {
    RunLoopExecutor loop("main");
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayedAt{};
    loop.postAfter(Seconds{0.05}, [&] {
        order.push_back(3);
        delayedAt = std::chrono::steady_clock::now() - start;
        loop.stop();
    });
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        EXPECT_TRUE(loop.isCurrent());
    });
    auto cancelled = loop.postAfter(Seconds{0.01}, [&] { order.push_back(99); });
    cancelled.cancel();
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(delayedAt, std::chrono::milliseconds(50));
    EXPECT_FALSE(loop.isCurrent());
}

TEST(RunLoopExecutorTest, ThreadExecutorRunsWorkOnItsOwnThread) {
    ThreadExecutor queue("com.tallowmere.sentrel.session");
    std::promise<bool> onQueue;
    queue.post([&] { onQueue.set_value(queue.isCurrent()); });
    EXPECT_TRUE(onQueue.get_future().get());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "com.tallowmere.sentrel.session");
}

}  // namespace
}  // namespace sentrel
