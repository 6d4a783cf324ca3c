#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ports/SleepWakeMonitor.hpp"

namespace sentrel::sim {

// Sleep and wake notices that a test sends, from whatever thread it calls on.
class ScriptedSleepWakeMonitor final : public SleepWakeMonitor {
public:
    Subscription observe(std::function<void()> willSleep, std::function<void()> didWake) override {
        auto entry = std::make_shared<Entry>(Entry{std::move(willSleep), std::move(didWake)});
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        return Subscription([this, entry] {
            std::lock_guard guard(mutex_);
            std::erase(entries_, entry);
        });
    }

    void sleep() {
        for (auto& entry : snapshot())
            entry->willSleep();
    }
    void wake() {
        for (auto& entry : snapshot())
            entry->didWake();
    }

private:
    struct Entry {
        std::function<void()> willSleep;
        std::function<void()> didWake;
    };
    std::vector<std::shared_ptr<Entry>> snapshot() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace sentrel::sim
