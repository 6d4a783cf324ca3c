#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "core/runtime/Executor.hpp"

namespace sentrel {

// A real executor drained by whichever thread calls run(): delays are measured on the steady
// clock, so a change of the wall clock neither fires nor holds timers.
class RunLoopExecutor : public Executor {
public:
    explicit RunLoopExecutor(std::string label);
    ~RunLoopExecutor() override;

    CancelHandle post(Work work) override;
    CancelHandle postAfter(Seconds delay, Work work) override;
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }

    // Runs work until stop() is called. Returns the number of items run.
    std::size_t run();
    // Runs work that is due now or becomes due within `limit`, then returns.
    std::size_t runFor(Seconds limit);
    void stop();

private:
    struct Item {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        CancelHandle handle;
        Work work;
    };
    struct Later {
        bool operator()(const Item& a, const Item& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    CancelHandle enqueue(std::chrono::steady_clock::time_point due, Work work);
    std::size_t drain(std::chrono::steady_clock::time_point until, bool untilStopped);

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Item, std::vector<Item>, Later> items_;
    std::uint64_t nextSequence_ = 0;
    bool stopRequested_ = false;
    std::atomic<std::thread::id> runner_{};
};

// A serial queue with a thread of its own (camera queues, the background timer queue).
class ThreadExecutor final : public RunLoopExecutor {
public:
    explicit ThreadExecutor(std::string label);
    ~ThreadExecutor() override;

private:
    std::thread thread_;
};

// A serial queue on a thread that is never waited for: for work that may block for good (a
// system service that owns its name but never answers). Releasing the last reference stops the
// queue without joining its thread; the thread ends once the item it runs returns, or with the
// process. Work on it must hold what it uses (shared ownership), never borrow it.
class DetachedThreadExecutor final : public Executor {
public:
    explicit DetachedThreadExecutor(std::string label);
    ~DetachedThreadExecutor() override;

    CancelHandle post(Work work) override { return loop_->post(std::move(work)); }
    CancelHandle postAfter(Seconds delay, Work work) override {
        return loop_->postAfter(delay, std::move(work));
    }
    bool isCurrent() const override { return loop_->isCurrent(); }
    const std::string& label() const override { return loop_->label(); }

private:
    std::shared_ptr<RunLoopExecutor> loop_;
};

}  // namespace sentrel
