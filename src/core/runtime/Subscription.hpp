#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace sentrel {

// Keeps a subscription alive; destroying or cancelling it ends delivery. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, {}))
            c();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

    // Keeps this subscription in `bag` for the bag's lifetime.
    void store(std::vector<Subscription>& bag) && { bag.push_back(std::move(*this)); }

private:
    std::function<void()> cancel_;
};

using SubscriptionBag = std::vector<Subscription>;

}  // namespace sentrel
