#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ports/SleepWakeMonitor.hpp"

namespace sentrel::sim {

// Sleep and wake as the test says: sleep() and wake() post the notices to every observer's
// executor, as the system's notification center would.
class SimulatedSleepWakeMonitor final : public SleepWakeMonitor {
public:
    Subscription observe(std::shared_ptr<Executor> executor, std::function<void()> willSleep,
                         std::function<void()> didWake) override;

    void sleep();
    void wake();
    std::size_t observerCount() const;

private:
    struct Observer {
        std::shared_ptr<Executor> executor;
        std::function<void()> willSleep;
        std::function<void()> didWake;
        std::atomic<bool> alive{true};
    };
    void post(bool sleeping);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace sentrel::sim
