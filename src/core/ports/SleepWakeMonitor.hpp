#pragma once

#include <functional>
#include <memory>

#include "core/runtime/Executor.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

// The system's sleep and wake notices (the workspace's will-sleep and did-wake notifications).
class SleepWakeMonitor {
public:
    virtual ~SleepWakeMonitor() = default;
    // Posts `willSleep` to `executor` when the system is about to sleep and `didWake` when it
    // has woken, until the returned subscription ends. Ending the subscription on `executor`
    // also drops deliveries that were posted but have not run yet.
    [[nodiscard]] virtual Subscription observe(std::shared_ptr<Executor> executor,
                                               std::function<void()> willSleep,
                                               std::function<void()> didWake) = 0;
};

}  // namespace sentrel
