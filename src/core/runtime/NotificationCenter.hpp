#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/Executor.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

struct Notification {
    std::string name;
    std::string object;  // the sender's identity as text (an automation lane's name)
};

// Named in-process notices. Each observer is bound to an executor and receives notices there on
// a later turn; an observer without an executor receives them synchronously on the posting
// thread. Safe to use from any thread.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter() : state_(std::make_shared<State>()) {}

    [[nodiscard]] Subscription addObserver(std::string name, std::shared_ptr<Executor> executor,
                                           Observer observer);
    void post(const Notification& notification);
    void post(std::string name, std::string object) {
        post(Notification{std::move(name), std::move(object)});
    }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Executor> executor;
        Observer observer;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

}  // namespace sentrel
