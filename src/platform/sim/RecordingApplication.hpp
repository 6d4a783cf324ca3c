#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/ports/Application.hpp"

namespace sentrel::sim {

// The application object: records policies, activations and termination; a test makes it
// become active.
class RecordingApplication final : public Application {
public:
    void setActivationPolicy(ActivationPolicy policy) override { policies.push_back(policy); }
    void activateIgnoringOtherApps() override { ++activations; }
    void terminate() override { ++terminations; }
    Subscription observeDidBecomeActive(std::function<void()> handler) override {
        auto shared = std::make_shared<std::function<void()>>(std::move(handler));
        observers_.push_back(shared);
        std::weak_ptr<std::function<void()>> weak = shared;
        return Subscription([this, weak] {
            std::erase_if(observers_, [&](const auto& o) { return o == weak.lock(); });
        });
    }

    void becomeActive() {
        auto observers = observers_;
        for (auto& observer : observers)
            (*observer)();
    }
    std::size_t activeObserverCount() const { return observers_.size(); }

    std::vector<ActivationPolicy> policies;
    int activations = 0;
    int terminations = 0;

private:
    std::vector<std::shared_ptr<std::function<void()>>> observers_;
};

}  // namespace sentrel::sim
