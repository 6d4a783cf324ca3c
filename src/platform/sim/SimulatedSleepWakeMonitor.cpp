#include "platform/sim/SimulatedSleepWakeMonitor.hpp"

#include <algorithm>

namespace sentrel::sim {

Subscription SimulatedSleepWakeMonitor::observe(std::shared_ptr<Executor> executor,
                                                std::function<void()> willSleep,
                                                std::function<void()> didWake) {
    auto observer = std::make_shared<Observer>();
    observer->executor = std::move(executor);
    observer->willSleep = std::move(willSleep);
    observer->didWake = std::move(didWake);
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }
    return Subscription([this, observer] {
        observer->alive = false;
        std::lock_guard lock(mutex_);
        std::erase(observers_, observer);
    });
}

void SimulatedSleepWakeMonitor::sleep() {
    post(true);
}

void SimulatedSleepWakeMonitor::wake() {
    post(false);
}

std::size_t SimulatedSleepWakeMonitor::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

void SimulatedSleepWakeMonitor::post(bool sleeping) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (const auto& observer : observers) {
        observer->executor->post([observer, sleeping] {
            if (!observer->alive)
                return;
            const auto& handler = sleeping ? observer->willSleep : observer->didWake;
            if (handler)
                handler();
        });
    }
}

}  // namespace sentrel::sim
