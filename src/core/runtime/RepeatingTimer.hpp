#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/runtime/Executor.hpp"

namespace sentrel {

// A timer that runs `tick` on an executor every `interval`, measured from each tick, until it is
// invalidated. Dropping the last reference does not stop it: a scheduled timer keeps itself
// alive (as a run loop keeps its timers), so a timer that is never kept runs for the life of the
// executor. A tick may invalidate its own timer.
class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
public:
    static std::shared_ptr<RepeatingTimer> schedule(Executor& executor, Seconds interval,
                                                    std::function<void()> tick);

    void invalidate();
    bool isValid() const;
    Seconds interval() const { return interval_; }

    RepeatingTimer(Executor& executor, Seconds interval, std::function<void()> tick);

private:
    void arm();

    Executor& executor_;
    const Seconds interval_;
    std::function<void()> tick_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    CancelHandle pending_;
};

}  // namespace sentrel
