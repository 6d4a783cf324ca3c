#include "core/runtime/NotificationCenter.hpp"

#include <algorithm>

namespace sentrel {

Subscription NotificationCenter::addObserver(std::string name, std::shared_ptr<Executor> executor,
                                             Observer observer) {
    auto entry =
        std::make_shared<Entry>(Entry{std::move(name), std::move(executor), std::move(observer),
                                      std::make_shared<std::atomic<bool>>(true)});
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return Subscription([weak = std::weak_ptr<State>(state_), entry] {
        entry->alive->store(false);
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            std::erase(state->entries, entry);
        }
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries) {
            if (entry->name == notification.name)
                matching.push_back(entry);
        }
    }
    // Observers run without the lock held, so they may add or remove observers and post.
    for (const auto& entry : matching) {
        if (!entry->executor) {
            if (entry->alive->load())
                entry->observer(notification);
            continue;
        }
        entry->executor->post([entry, notification] {
            if (entry->alive->load())
                entry->observer(notification);
        });
    }
}

}  // namespace sentrel
