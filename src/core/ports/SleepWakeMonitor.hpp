#pragma once

#include <functional>

#include "core/runtime/Subscription.hpp"

namespace sentrel {

// The system's sleep and wake notices: the machine is about to sleep, the machine woke. The
// handlers may be called on any thread; each notice reaches every observer once.
class SleepWakeMonitor {
public:
    virtual ~SleepWakeMonitor() = default;
    [[nodiscard]] virtual Subscription observe(std::function<void()> willSleep,
                                               std::function<void()> didWake) = 0;
};

}  // namespace sentrel
