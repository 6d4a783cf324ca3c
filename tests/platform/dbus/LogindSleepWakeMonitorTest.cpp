/*
 * Tests LogindSleepWakeMonitor against a fake logind manager served on a private bus. FakeLogind
 * records each Inhibit request and keeps the read end of a pipe whose write end it returns, so
 * held() can see when every copy of an inhibitor has been closed. Observer callbacks are posted to
 * the RunLoopExecutor `main` and appended to `events` only while `main` runs, so tests pump it
 * with deliveredUntil or runFor before checking. The cases cover inhibitor lifetime across a sleep
 * and wake, a forged signal from another sender, cancelling a posted delivery, and absent or dead
 * buses.
 */
#include "platform/linux/dbus/LogindSleepWakeMonitor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::BusCall;
using platform_testing::eventually;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;

constexpr const char* kManager = "org.freedesktop.login1.Manager";

// logind's manager: hands out delay inhibitors (the write end of a pipe, whose read end shows
// when every copy is closed) and sends PrepareForSleep.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& bus) : service_(bus, "org.freedesktop.login1") {
        service_.object("/org/freedesktop/login1")
            .deferredMethod(kManager, "Inhibit", "ssss", "h",
                            [this](BusCall call) {
                                const char* what = nullptr;
                                const char* who = nullptr;
                                const char* mode = nullptr;
                                // The third string is passed as nullptr and so skipped, which
                                // makes a request read "what who mode", for example "sleep Sentrel
                                // delay".
                                g_variant_get(call.arguments(), "(&s&s&s&s)", &what, &who, nullptr,
                                              &mode);
                                int ends[2];
                                // O_CLOEXEC keeps both ends out of any child process, so no stray
                                // copy keeps the write end open.
                                EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                                {
                                    std::lock_guard lock(mutex_);
                                    requests_.push_back(std::string(what) + " " + who + " " + mode);
                                    // Only the read end is kept; once every copy of the write end
                                    // is closed it polls readable, which is what held() relies on.
                                    held_.push_back(ends[0]);
                                }
                                call.replyWithFd(ends[1]);
                            })
            .signal(kManager, "PrepareForSleep", "b");
        service_.serve();
    }
    ~FakeLogind() {
        service_.close();
        for (int fd : held_)
            ::close(fd);
    }

    void prepareForSleep(bool sleeping) {
        service_.emit("/org/freedesktop/login1", kManager, "PrepareForSleep",
                      g_variant_new("(b)", sleeping));
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // How many inhibitors handed out are still held by someone.
    int held() const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (int fd : held_) {
            // A zero timeout makes poll return at once: 0 means nothing is readable, so some copy
            // of the write end is still open.
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 0) == 0)
                ++count;
        }
        return count;
    }

private:
    FakeBusService service_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

class LogindSleepWakeMonitorTest : public ::testing::Test {
protected:
    PrivateBus system;
    std::shared_ptr<RunLoopExecutor> main = std::make_shared<RunLoopExecutor>("main");
    // Only touched from `main`, so the vector needs no lock.
    std::vector<std::string> events;  // on main

    std::function<void()> record(std::string event) {
        // The label is captured by value so it outlives the call to record.
        return [this, event] { events.push_back(event); };
    }
    // Runs main until `count` events were delivered.
    bool deliveredUntil(std::size_t count) {
        return eventually([&] {
            // Runs `main` in 5 ms slices so each check of the predicate also lets posted
            // deliveries run.
            main->runFor(Seconds{0.005});
            return events.size() >= count;
        });
    }
};

TEST_F(LogindSleepWakeMonitorTest, SleepAndWakeArriveOnTheExecutorWhileAnInhibitorDelaysSleep) {
    FakeLogind logind(system.address());
    LogindSleepWakeMonitor monitor(BusAddresses{std::nullopt, system.address()});
    // Without an observer the monitor asks for no inhibitor at all.
    EXPECT_EQ(logind.requests(), std::vector<std::string>{}) << "no inhibitor without observers";

    int heldWhileSleepRan = -1;
    auto subscription = monitor.observe(
        main,
        [&] {
            // Sampled inside the handler to show the inhibitor was still open while the handler
            // ran.
            heldWhileSleepRan = logind.held();
            events.push_back("sleep");
        },
        record("wake"));
    EXPECT_EQ(logind.requests(), std::vector<std::string>{"sleep Sentrel delay"});
    EXPECT_EQ(logind.held(), 1);

    logind.prepareForSleep(true);
    ASSERT_TRUE(deliveredUntil(1));
    EXPECT_EQ(heldWhileSleepRan, 1) << "the system waited for the handler";
    // Once the handler has finished, the monitor lets go of its inhibitor.
    EXPECT_TRUE(eventually([&] { return logind.held() == 0; })) << "then it may sleep";

    logind.prepareForSleep(false);
    ASSERT_TRUE(deliveredUntil(2));
    EXPECT_EQ(events, (std::vector<std::string>{"sleep", "wake"}));
    // Waking makes the monitor take a second inhibitor for the next sleep.
    EXPECT_EQ(logind.requests().size(), 2u) << "a new inhibitor for the next sleep";
    EXPECT_EQ(logind.held(), 1);

    subscription.cancel();
    EXPECT_TRUE(eventually([&] { return logind.held() == 0; })) << "nobody observes any more";
    logind.prepareForSleep(true);
    // Even after 0.2 s of running `main`, the sleep after cancel delivers nothing.
    main->runFor(Seconds{0.2});
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(LogindSleepWakeMonitorTest, OnlyLogindsOwnSignalCountsAndCancelledDeliveriesDoNotRun) {
    FakeLogind logind(system.address());
    // Serves the same path, interface and signal without the logind name, so its emissions come
    // from a different sender.
    FakeBusService impostor(system.address(), std::nullopt);
    impostor.object("/org/freedesktop/login1").signal(kManager, "PrepareForSleep", "b");
    impostor.serve();

    LogindSleepWakeMonitor monitor(BusAddresses{std::nullopt, system.address()});
    auto onMain = monitor.observe(main, record("main sleep"), record("main wake"));
    // A second observer on a thread of its own shows when the first one's delivery was posted.
    auto elsewhere = std::make_shared<ThreadExecutor>("elsewhere");
    std::atomic<int> elsewhereSlept{0};
    auto other = monitor.observe(
        elsewhere, [&] { ++elsewhereSlept; }, [] {});

    impostor.emit("/org/freedesktop/login1", kManager, "PrepareForSleep",
                  g_variant_new("(b)", TRUE));
    // Sent after the forged sleep, so by the time the wake arrives the forged signal would already
    // have been handled.
    logind.prepareForSleep(false);
    ASSERT_TRUE(deliveredUntil(1));
    EXPECT_EQ(events, std::vector<std::string>{"main wake"}) << "the forged sleep was ignored";
    EXPECT_EQ(elsewhereSlept.load(), 0);

    logind.prepareForSleep(true);
    // Once `elsewhere` has seen this sleep, the delivery for `main` has been posted too;
    // cancelling before `main` runs must drop it.
    ASSERT_TRUE(eventually([&] { return elsewhereSlept.load() == 1; }));
    onMain.cancel();
    main->runFor(Seconds{0.1});
    EXPECT_EQ(events, std::vector<std::string>{"main wake"})
        << "a delivery posted before the subscription ended does not run";
    other.cancel();
}

TEST_F(LogindSleepWakeMonitorTest, WithoutLogindOrASystemBusNothingEverArrives) {
    // No buses at all, a system bus nobody listens on, and a live bus without logind.
    for (const auto& addresses : {BusAddresses{}, BusAddresses{std::nullopt, system.deadAddress()},
                                  BusAddresses{std::nullopt, system.address()}}) {
        LogindSleepWakeMonitor monitor(addresses);
        auto subscription = monitor.observe(main, record("sleep"), record("wake"));
        // Observing still yields an active subscription in each case.
        EXPECT_TRUE(subscription.isActive());
    }
    main->runFor(Seconds{0.05});
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace sentrel::linux_platform
