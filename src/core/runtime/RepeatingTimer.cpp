#include "core/runtime/RepeatingTimer.hpp"

namespace sentrel {

RepeatingTimer::RepeatingTimer(Executor& executor, Seconds interval, std::function<void()> tick)
    : executor_(executor), interval_(interval), tick_(std::move(tick)) {}

std::shared_ptr<RepeatingTimer> RepeatingTimer::schedule(Executor& executor, Seconds interval,
                                                         std::function<void()> tick) {
    auto timer = std::make_shared<RepeatingTimer>(executor, interval, std::move(tick));
    timer->arm();
    return timer;
}

void RepeatingTimer::arm() {
    std::lock_guard lock(mutex_);
    if (!valid_)
        return;
    pending_ = executor_.postAfter(interval_, [self = shared_from_this()] {
        {
            std::lock_guard selfLock(self->mutex_);
            if (!self->valid_)
                return;
        }
        // The next firing is armed before the tick, so that a tick that invalidates the timer
        // also cancels it.
        self->arm();
        self->tick_();
    });
}

void RepeatingTimer::invalidate() {
    std::lock_guard lock(mutex_);
    valid_ = false;
    pending_.cancel();
}

bool RepeatingTimer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

}  // namespace sentrel
