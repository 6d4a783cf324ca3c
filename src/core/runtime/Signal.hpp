#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/Subscription.hpp"

namespace sentrel {

// A synchronous notice with arguments; connections end with their Subscription.
// Confined to one thread, like the objects that own it.
template <class... Args>
class Signal {
public:
    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(std::function<void(const Args&...)> slot) {
        auto entry = std::make_shared<Entry>(Entry{std::move(slot), true});
        state_->entries.push_back(entry);
        return Subscription([weak = std::weak_ptr<State>(state_), entry] {
            entry->alive = false;
            if (auto state = weak.lock())
                std::erase(state->entries, entry);
        });
    }

    void send(const Args&... args) const {
        auto entries = state_->entries;
        for (auto& entry : entries) {
            if (entry->alive)
                entry->slot(args...);
        }
    }

private:
    struct Entry {
        std::function<void(const Args&...)> slot;
        bool alive;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

}  // namespace sentrel
