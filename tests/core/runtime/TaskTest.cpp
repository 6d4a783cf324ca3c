#include "core/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

Async<int> addLater(int a, int b) {
    co_await sleepFor(Seconds{1.0});
    co_return a + b;
}

Async<void> record(std::vector<std::string>* log, std::string text) {
    log->push_back(std::move(text));
    co_return;
}

TEST(TaskTest, BodyNeverRunsInlineAndNestedAsyncSharesTheTask) {
    VirtualScheduler scheduler;
    std::vector<std::string> log;
    auto task =
        Task<int>::start(scheduler.mainShared(), [](std::vector<std::string>* l) -> Async<int> {
            co_await record(l, "body");
            int sum = co_await addLater(2, 3);
            l->push_back("sum " + std::to_string(sum));
            co_return sum;
        }(&log));
    log.push_back("after start");
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"after start", "body"}));
    EXPECT_FALSE(task.isFinished());
    scheduler.advanceBy(Seconds{1.0});
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(task.result(), 5);
}

TEST(TaskTest, CancelWakesSleepEarlyAndTheBodyDecidesWhatToDo) {
    VirtualScheduler scheduler;
    bool elapsed = true;
    bool sawCancel = false;
    TimePoint endedAt{};
    auto task = Task<void>::start(scheduler.mainShared(),
                                  [](bool* e, bool* c, TimePoint* at, Clock* clock) -> Async<void> {
                                      *e = co_await sleepFor(Seconds{10.0});
                                      TaskRef self = co_await thisTask();
                                      *c = self.isCancelled();
                                      *at = clock->now();
                                  }(&elapsed, &sawCancel, &endedAt, &scheduler));
    scheduler.advanceBy(Seconds{2.0});
    task.cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(elapsed);
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(endedAt, addSeconds(VirtualScheduler::defaultStart(), 2.0));
}

TEST(TaskTest, SleepInAnAlreadyCancelledTaskReturnsAtOnce) {
    VirtualScheduler scheduler;
    std::vector<bool> results;
    auto task = Task<void>::start(scheduler.mainShared(), [](std::vector<bool>* r) -> Async<void> {
        r->push_back(co_await sleepFor(Seconds{1.0}));
        r->push_back(co_await sleepFor(Seconds{1.0}));
    }(&results));
    task.cancel();  // before the first step
    scheduler.runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
}

TEST(TaskTest, CancellingOneTaskLeavesAnotherAloneAndAwaitingACancelledTaskStillReturns) {
    VirtualScheduler scheduler;
    auto first = Task<int>::start(scheduler.mainShared(), addLater(1, 1));
    std::vector<std::string> log;
    auto second = Task<void>::start(
        scheduler.mainShared(), [](Task<int> other, std::vector<std::string>* l) -> Async<void> {
            int v = co_await other.value();
            TaskRef self = co_await thisTask();
            l->push_back("got " + std::to_string(v) +
                         " cancelled=" + std::to_string(self.isCancelled()));
        }(first, &log));
    scheduler.runUntilIdle();
    first.cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_EQ(log, (std::vector<std::string>{"got 2 cancelled=0"}));
}

TEST(TaskTest, AwaitingAFinishedTaskContinuesWithoutWaiting) {
    VirtualScheduler scheduler;
    std::vector<std::string> log;
    auto done = Task<void>::start(scheduler.mainShared(), record(&log, "x"));
    scheduler.runUntilIdle();
    bool reached = false;
    auto waiter =
        Task<void>::start(scheduler.mainShared(), [](Task<void> t, bool* r) -> Async<void> {
            co_await t.completion();
            *r = true;
        }(done, &reached));
    scheduler.runUntilIdle();
    EXPECT_TRUE(reached);
}

TEST(TaskTest, CompletionFromAnotherThreadResumesOnTheTasksExecutorExactlyOnce) {
    VirtualScheduler scheduler;
    Completion<std::string> completion;
    std::vector<std::pair<std::string, bool>> seen;
    auto task = Task<void>::start(scheduler.mainShared(),
                                  [](Completion<std::string> c, Executor* main,
                                     std::vector<std::pair<std::string, bool>>* s) -> Async<void> {
                                      std::string v = co_await c;
                                      s->emplace_back(v, main->isCurrent());
                                  }(completion, &scheduler.main(), &seen));
    scheduler.runUntilIdle();
    std::atomic<int> wins{0};
    std::thread a([&] { wins += completion.resolve("lane") ? 1 : 0; });
    std::thread b([&] { wins += completion.resolve("timer") ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_TRUE(seen.empty());  // resolving posts; it never runs the task inline
    scheduler.runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].second);
    EXPECT_TRUE(seen[0].first == "lane" || seen[0].first == "timer");
}

TEST(TaskTest, DroppingATaskThatCanNeverResumeFreesItsFrame) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        VirtualScheduler scheduler;
        auto task =
            Task<void>::start(scheduler.mainShared(), [](std::shared_ptr<int> keep) -> Async<void> {
                co_await sleepFor(Seconds{100.0});
                (void)keep;
            }(std::move(alive)));
        scheduler.runUntilIdle();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace sentrel
