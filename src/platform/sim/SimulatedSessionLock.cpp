#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::sim {

std::optional<SessionDictionary> SimulatedSessionLock::currentSessionDictionary() const {
    std::lock_guard lock(mutex_);
    return dictionary_;
}

Subscription SimulatedSessionLock::observeScreenLocked(
    std::function<void(const ScreenLockedNotice&)> handler) {
    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
        ++added_;
    }
    return Subscription([this, observer] {
        std::lock_guard lock(mutex_);
        observer->alive = false;
        std::erase(observers_, observer);
    });
}

void SimulatedSessionLock::setDictionary(std::optional<SessionDictionary> dictionary) {
    std::lock_guard lock(mutex_);
    dictionary_ = std::move(dictionary);
}

void SimulatedSessionLock::setLocked(bool locked) {
    setDictionary(SessionDictionary{{kSessionScreenIsLockedKey, StoredValue{locked}}});
}

void SimulatedSessionLock::postScreenLocked(const std::string& sender) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (const auto& observer : observers) {
        if (observer->alive)
            observer->handler(ScreenLockedNotice{sender});
    }
}

void SimulatedSessionLock::lockScreen() {
    setLocked(true);
    postScreenLocked(lockerSender);
}

std::size_t SimulatedSessionLock::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

std::size_t SimulatedSessionLock::observersEverAdded() const {
    std::lock_guard lock(mutex_);
    return added_;
}

}  // namespace sentrel::sim
