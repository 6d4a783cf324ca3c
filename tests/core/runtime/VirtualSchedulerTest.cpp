#include "core/runtime/VirtualScheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sentrel {
namespace {

using namespace std::chrono_literals;

TEST(VirtualSchedulerTest, RunsDueWorkInDueThenPostingOrderAcrossExecutors) {
    VirtualScheduler scheduler;
    auto frames = scheduler.makeExecutor("frames");
    std::vector<std::string> order;
    scheduler.main().postAfter(Seconds{2.0}, [&] { order.push_back("main+2"); });
    frames->postAfter(Seconds{1.0}, [&] { order.push_back("frames+1"); });
    scheduler.main().post([&] { order.push_back("main+0"); });
    frames->post([&] { order.push_back("frames+0"); });
    frames->postAfter(Seconds{2.0}, [&] { order.push_back("frames+2"); });

    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"main+0", "frames+0"}));
    scheduler.advanceBy(Seconds{5.0});
    EXPECT_EQ(order,
              (std::vector<std::string>{"main+0", "frames+0", "frames+1", "main+2", "frames+2"}));
    EXPECT_EQ(scheduler.now(), VirtualScheduler::defaultStart() + 5s);
}

TEST(VirtualSchedulerTest, ClockStandsAtEachItemsDueTimeWhileItRuns) {
    VirtualScheduler scheduler;
    const auto start = scheduler.now();
    std::vector<double> seen;
    for (double d : {0.5, 1.5, 3.0}) {
        scheduler.main().postAfter(Seconds{d},
                                   [&] { seen.push_back(secondsBetween(start, scheduler.now())); });
    }
    scheduler.advanceBy(Seconds{10.0});
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.5, 3.0}));
}

TEST(VirtualSchedulerTest, CancelledWorkNeverRunsAndPostNeverRunsInline) {
    VirtualScheduler scheduler;
    int runs = 0;
    auto handle = scheduler.main().postAfter(Seconds{1.0}, [&] { ++runs; });
    scheduler.main().post([&] {
        scheduler.main().post([&] { runs += 10; });
        EXPECT_EQ(runs, 0);  // not inline
        EXPECT_TRUE(scheduler.main().isCurrent());
    });
    handle.cancel();
    scheduler.advanceBy(Seconds{2.0});
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(scheduler.main().isCurrent());
}

TEST(VirtualSchedulerTest, WorkPostedWhileRunningAtSameInstantRunsInTheSameStep) {
    VirtualScheduler scheduler;
    int depth = 0;
    std::function<void()> chain = [&] {
        if (++depth < 5)
            scheduler.main().post(chain);
    };
    scheduler.main().post(chain);
    scheduler.runUntilIdle();
    EXPECT_EQ(depth, 5);
}

TEST(VirtualSchedulerTest, LocalHourFollowsTheConfiguredOffset) {
    VirtualScheduler scheduler;  // 09:00 UTC
    EXPECT_EQ(scheduler.currentLocalHour(), 9);
    scheduler.setUtcOffset(std::chrono::hours{-10});
    EXPECT_EQ(scheduler.currentLocalHour(), 23);
    scheduler.setUtcOffset(std::chrono::hours{15});
    EXPECT_EQ(scheduler.currentLocalHour(), 0);
    EXPECT_EQ(scheduler.localHour(Clock::distantPast()) >= 0, true);
    EXPECT_GT(secondsBetween(Clock::distantPast(), scheduler.now()), 1e9);
}

// A thread of our own that waits through its park slot: runUntilIdle must wait until it has
// finished what it was handed and parked again, and see what it posted back.
TEST(VirtualSchedulerTest, RunUntilIdleWaitsForEnrolledThreadsToPark) {
    VirtualScheduler scheduler;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> inbox;
    bool quit = false;
    std::atomic<int> handled{0};
    std::vector<int> results;

    auto slot = scheduler.enroll("worker");
    std::thread worker([&, slot] {
        std::unique_lock lock(mutex);
        for (;;) {
            slot->wait(lock, cv, [&] { return quit || !inbox.empty(); });
            if (quit)
                return;
            int job = inbox.front();
            inbox.erase(inbox.begin());
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real work takes time
            ++handled;
            scheduler.main().post([&results, job] { results.push_back(job * 2); });
            lock.lock();
        }
    });

    for (int i = 1; i <= 3; ++i) {
        scheduler.main().post([&, i] {
            {
                std::lock_guard lock(mutex);
                inbox.push_back(i);
            }
            cv.notify_all();
        });
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(handled.load(), 3);
    EXPECT_EQ(results, (std::vector<int>{2, 4, 6}));

    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    cv.notify_all();
    worker.join();
    slot.reset();
}

// A parked thread whose condition depends on virtual time is woken when time reaches it.
TEST(VirtualSchedulerTest, ParkedThreadWakesWhenVirtualTimeMakesItsConditionTrue) {
    VirtualScheduler scheduler;
    std::mutex mutex;
    std::condition_variable cv;
    const auto due = addSeconds(scheduler.now(), 3.0);
    std::atomic<bool> woke{false};
    TimePoint wokeAt{};

    // The thread owns its slot, so that ending it also leaves the scheduler's view.
    std::thread sleeper([&, slot = scheduler.enroll("sleeper")] {
        std::unique_lock lock(mutex);
        slot->wait(lock, cv, [&] { return scheduler.now() >= due; });
        wokeAt = scheduler.now();
        woke = true;
    });
    scheduler.advanceBy(Seconds{1.0});
    EXPECT_FALSE(woke.load());
    scheduler.advanceBy(Seconds{5.0});
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_GE(wokeAt, due);
}

// A thread may park on a different mutex each time: an automation lane waits for work on its
// queue's mutex, then inside a job on the mutex of what the job waits for. The scheduler must
// read which mutex a parked thread holds only under its own lock (ThreadSanitizer checks this).
TEST(VirtualSchedulerTest, AThreadMayParkOnADifferentMutexEachTime) {
    VirtualScheduler scheduler;
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::mutex jobMutex;
    std::condition_variable jobCv;
    int jobs = 0;
    bool quit = false;
    std::atomic<int> done{0};

    std::thread lane([&, slot = scheduler.enroll("lane")] {
        std::unique_lock queue(queueMutex);
        for (;;) {
            slot->wait(queue, queueCv, [&] { return quit || jobs > 0; });
            if (quit)
                return;
            --jobs;
            queue.unlock();
            {
                std::unique_lock job(jobMutex);
                const auto due = addSeconds(scheduler.now(), 1.0);
                slot->wait(job, jobCv, [&] { return scheduler.now() >= due; });
            }
            ++done;
            queue.lock();
        }
    });

    for (int i = 0; i < 100; ++i) {
        scheduler.main().post([&] {
            {
                std::lock_guard lock(queueMutex);
                ++jobs;
            }
            queueCv.notify_all();
        });
        scheduler.runUntilIdle();
        EXPECT_EQ(done.load(), i);
        scheduler.advanceBy(Seconds{1.0});
        EXPECT_EQ(done.load(), i + 1);
    }
    {
        std::lock_guard lock(queueMutex);
        quit = true;
    }
    queueCv.notify_all();
    lane.join();
}

}  // namespace
}  // namespace sentrel
