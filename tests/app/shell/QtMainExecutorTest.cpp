#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/shell/QtMainExecutor.hpp"

namespace sentrel {
namespace {

// Runs the event loop until `done` holds or `timeoutMs` passed.
template <class F>
bool spinUntil(F done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtMainExecutorTest, PostedWorkRunsOnTheEventLoopInPostingOrderAndNeverInline) {
    QtMainExecutor main;
    std::vector<int> order;
    EXPECT_TRUE(main.isCurrent());
    main.post([&] { order.push_back(1); });
    main.post([&] {
        order.push_back(2);
        main.post([&] { order.push_back(4); });
    });
    main.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(QtMainExecutorTest, WorkFromOtherThreadsRunsOnTheMainThread) {
    QtMainExecutor main;
    std::atomic<int> onMain{0};
    std::vector<int> order;
    std::thread poster([&] {
        EXPECT_FALSE(main.isCurrent());
        for (int i = 0; i < 100; ++i) {
            main.post([&, i] {
                if (main.isCurrent())
                    ++onMain;
                order.push_back(i);
            });
        }
        main.postAfter(Seconds{0.02}, [&] { order.push_back(1000); });
    });
    poster.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 101; }));
    EXPECT_EQ(onMain.load(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(order.back(), 1000);
}

TEST(QtMainExecutorTest, DelayedWorkWaitsItsTimeAndCancelledWorkNeverRuns) {
    QtMainExecutor main;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfter = -1;
    bool cancelledRan = false;
    main.postAfter(Seconds{0.15}, [&] { ranAfter = clock.elapsed(); });
    auto handle = main.postAfter(Seconds{0.05}, [&] { cancelledRan = true; });
    auto handleNow = main.post([&] { cancelledRan = true; });
    handle.cancel();
    handleNow.cancel();
    ASSERT_TRUE(spinUntil([&] { return ranAfter >= 0; }));
    EXPECT_GE(ranAfter, 150);
    EXPECT_FALSE(cancelledRan);
}

TEST(QtMainExecutorTest, AfterShutdownWorkIsDropped) {
    QtMainExecutor main;
    bool ran = false;
    main.post([&] { ran = true; });
    main.postAfter(Seconds{0.01}, [&] { ran = true; });
    main.shutdown();
    main.post([&] { ran = true; });
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace sentrel
