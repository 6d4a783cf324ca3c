// Real threads, real executors, real time: the races that virtual time serialises away. Time
// runs 50 times faster than the wall clock (one automation second is 20 ms), so that scripts
// can finish right at their deadline many times within a second or two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "core/actions/AutomationLanes.hpp"
#include "core/actions/AutomationWorker.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "core/runtime/Task.hpp"
#include "core/runtime/ThreadParking.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedScriptHost.hpp"

namespace sentrel {
namespace {

using namespace std::chrono_literals;
using sim::ScriptBehaviour;
using Lane = DiagnosticBuffer::Lane;

constexpr double kScale = 50.0;

class ScaledClock final : public Clock {
public:
    TimePoint now() const override {
        const auto real = std::chrono::steady_clock::now() - origin_;
        return base_ + std::chrono::duration_cast<std::chrono::nanoseconds>(real * kScale);
    }
    TimePoint monotonicNow() const override { return now(); }
    int localHour(TimePoint) const override { return 9; }

private:
    const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    const TimePoint base_ = VirtualScheduler::defaultStart();
};

// Delays in automation seconds, run on a real thread at the scaled pace.
class ScaledExecutor final : public Executor {
public:
    explicit ScaledExecutor(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}
    CancelHandle post(Work work) override { return inner_->post(std::move(work)); }
    CancelHandle postAfter(Seconds delay, Work work) override {
        return inner_->postAfter(Seconds{delay.count() / kScale}, std::move(work));
    }
    bool isCurrent() const override { return inner_->isCurrent(); }
    const std::string& label() const override { return inner_->label(); }

private:
    std::shared_ptr<Executor> inner_;
};

// Waits on the wall clock for `done`, giving up after `limit`.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class AutomationStressTest : public ::testing::Test {
protected:
    AutomationStressTest() {
        // Scripts named by how far from the deadline (t + 1 = 2 s) they return, in steps of a
        // hundredth of a second: just before it, at it, just after it.
        for (int step = -4; step <= 4; ++step) {
            host.whenSourceIs(sourceFor(step), ScriptBehaviour::text("reply")
                                                   .after(Seconds{2.0 + step / 100.0})
                                                   .ignoringWithTimeout());
        }
    }
    ~AutomationStressTest() override {
        host.shutdown();
        lanes.shutdown();
    }

    static std::string sourceFor(int step) { return "return at " + std::to_string(step); }

    AutomationServices services() {
        return AutomationServices{clock,    host, diagnostics, log,    notifications,
                                  notifier, main, background,  parking};
    }

    ScaledClock clock;
    std::shared_ptr<ThreadExecutor> timerThread = std::make_shared<ThreadExecutor>("background");
    std::shared_ptr<Executor> background = std::make_shared<ScaledExecutor>(timerThread);
    std::shared_ptr<ThreadExecutor> main = std::make_shared<ThreadExecutor>("main");
    PlainThreadParking parking;
    sim::ScriptedScriptHost host{clock, Seconds{0.0002}};
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    sim::RecordingUserNotifier notifier;
    NotificationCenter notifications;
    AutomationLanes lanes{services()};
};

// The time-out timer and the lane thread race to finish each request; the request's one-shot
// continuation must let exactly one of them through.
TEST_F(AutomationStressTest, EachRequestIsCompletedExactlyOnceWhenTheScriptReturnsAtTheDeadline) {
    constexpr int kWorkers = 6;
    constexpr int kRounds = 12;
    struct Outcome {
        std::mutex mutex;
        std::condition_variable resumed;
        std::atomic<int> completions{0};
        std::atomic<bool> gotReply{false};
        // The token's code as the caller reads it when resumed. Later writes (the lane's abort
        // check after a shutdown cancels a script still running) may change the token itself.
        std::optional<std::int32_t> codeAtResumption;
    };
    std::vector<std::shared_ptr<AutomationWorker>> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.push_back(
            AutomationWorker::makeLaneWorker(w % 2 ? "lock" : "playback", services()));

    std::vector<std::vector<std::shared_ptr<Outcome>>> outcomes(kWorkers);
    std::vector<std::thread> drivers;
    for (int w = 0; w < kWorkers; ++w) {
        drivers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                auto outcome = std::make_shared<Outcome>();
                outcomes[w].push_back(outcome);
                auto token = std::make_shared<AutomationCancellation>(clock);
                workers[w]->enqueue(sourceFor((round + w) % 9 - 4), 1, token,
                                    AutomationPriority::action,
                                    [outcome, token](std::optional<std::string> reply) {
                                        outcome->gotReply = reply.has_value();
                                        outcome->codeAtResumption = token->code();
                                        {
                                            std::lock_guard lock(outcome->mutex);
                                            ++outcome->completions;
                                        }
                                        outcome->resumed.notify_all();
                                    });
                std::unique_lock lock(outcome->mutex);
                outcome->resumed.wait(lock, [&] { return outcome->completions.load() > 0; });
            }
        });
    }
    for (auto& driver : drivers)
        driver.join();
    for (auto& worker : workers)
        worker->shutdown();
    // Let every timer that could still fire (stall timers are due 4 s after a start) do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(5 * 1000 / kScale)));
    std::atomic<bool> flushed{false};
    timerThread->post([&] { flushed = true; });
    ASSERT_TRUE(waitUntil([&] { return flushed.load(); }, 10s));

    int replies = 0;
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(outcomes[w].size(), static_cast<std::size_t>(kRounds));
        for (const auto& outcome : outcomes[w]) {
            EXPECT_EQ(outcome->completions.load(), 1);
            replies += outcome->gotReply ? 1 : 0;
            const auto code = outcome->codeAtResumption;
            EXPECT_TRUE(!code || *code == -1712) << *code;
        }
    }
    RecordProperty("replies", replies);
    RecordProperty("timedOut", kWorkers * kRounds - replies);
}

// The stall timer races the stuck script's return (a script that ignores the active procedure
// and returns around time-out + 3 s): main must see each stall before its recovery.
TEST_F(AutomationStressTest, AStallRacingTheScriptsReturnIsAnnouncedBeforeItsRecovery) {
    constexpr int kRounds = 6;
    std::mutex seenMutex;
    std::map<std::string, std::vector<std::string>> seen;  // notice names by lane
    SubscriptionBag observers;
    for (const char* name : {kAutomationStalledNotification, kAutomationRecoveredNotification}) {
        notifications
            .addObserver(name, main,
                         [&](const Notification& n) {
                             std::lock_guard lock(seenMutex);
                             seen[n.object].push_back(n.name);
                         })
            .store(observers);
    }
    for (int step = -3; step <= 3; ++step) {
        host.whenSourceIs("stall at " + std::to_string(step),
                          ScriptBehaviour::text("late")
                              .after(Seconds{4.0 + step / 500.0})
                              .ignoringActiveProc()
                              .ignoringWithTimeout());
    }

    std::vector<std::thread> drivers;
    for (const char* laneName : {"playback", "lock"}) {
        drivers.emplace_back([&, laneName] {
            auto worker = AutomationWorker::makeLaneWorker(laneName, services());
            for (int round = 0; round < kRounds; ++round) {
                auto resumed = std::make_shared<std::atomic<int>>(0);
                worker->enqueue("stall at " + std::to_string(round % 7 - 3), 1,
                                std::make_shared<AutomationCancellation>(clock),
                                AutomationPriority::action,
                                [resumed](std::optional<std::string>) { ++*resumed; });
                // The caller is resumed at the deadline (2 s); the script returns and the stall
                // timer fires around 4 s; by 5 s the lane has recovered if it stalled.
                EXPECT_TRUE(waitUntil([&] { return resumed->load() > 0; }, 10s));
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(static_cast<int>(3000 / kScale)));
                EXPECT_TRUE(waitUntil([&] { return !worker->isWedged(); }, 10s));
                EXPECT_EQ(resumed->load(), 1);
            }
            worker->shutdown();
        });
    }
    for (auto& driver : drivers)
        driver.join();
    std::atomic<bool> drained{false};
    main->post([&] { main->post([&] { drained = true; }); });
    ASSERT_TRUE(waitUntil([&] { return drained.load(); }, 10s));

    std::lock_guard lock(seenMutex);
    std::size_t notices = 0;
    for (const auto& [lane, names] : seen) {
        SCOPED_TRACE(lane);
        notices += names.size();
        ASSERT_EQ(names.size() % 2, 0u);
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], i % 2 == 0 ? kAutomationStalledNotification
                                           : kAutomationRecoveredNotification);
        }
    }
    RecordProperty("stalls", static_cast<int>(notices / 2));
}

Async<void> callerLoop(AutomationLanes* lanes, const Clock* clock, Lane lane, int rounds, int seed,
                       std::atomic<int>* resumptions, Executor* main, std::atomic<int>* offMain) {
    for (int round = 0; round < rounds; ++round) {
        auto token = std::make_shared<AutomationCancellation>(*clock);
        const int step = (round * 7 + seed) % 9 - 4;
        auto priority = round % 3 == 0 ? AutomationPriority::setup : AutomationPriority::action;
        co_await lanes->run("return at " + std::to_string(step), 1, token, priority, lane);
        ++*resumptions;
        if (!main->isCurrent())
            ++*offMain;
    }
}

// Callers on a real main executor, several per lane: requests finish by reply, time-out, queue
// wait, eviction or refusal, from the lane threads, the timer thread and the main thread; every
// caller is resumed on main, once per request, and none is left waiting.
TEST_F(AutomationStressTest, CallersOnTheMainExecutorAreAllResumedThereOncePerRequest) {
    constexpr int kCallers = 8;
    constexpr int kRounds = 8;
    std::atomic<int> resumptions{0};
    std::atomic<int> offMain{0};
    std::vector<Task<void>> tasks;
    for (int c = 0; c < kCallers; ++c) {
        tasks.push_back(
            Task<void>::start(main, callerLoop(&lanes, &clock, c % 2 ? Lane::lock : Lane::playback,
                                               kRounds, c, &resumptions, main.get(), &offMain)));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(tasks.begin(), tasks.end(),
                               [](const Task<void>& t) { return t.isFinished(); });
        },
        30s));
    EXPECT_EQ(resumptions.load(), kCallers * kRounds);
    EXPECT_EQ(offMain.load(), 0);
}

}  // namespace
}  // namespace sentrel
