#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/ports/SleepWakeMonitor.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// Sleep and wake from logind's PrepareForSleep(true/false) signal on the system bus, accepted
// only from the owner of org.freedesktop.login1. While anyone observes, the monitor holds a
// "delay" sleep inhibitor, so that the system waits (up to logind's limit) until every
// observer's will-sleep handler has run on its executor; it takes a new one after waking.
// Without a system bus or logind nothing is ever delivered.
class LogindSleepWakeMonitor final : public SleepWakeMonitor {
public:
    explicit LogindSleepWakeMonitor(const BusAddresses& addresses);
    ~LogindSleepWakeMonitor() override;

    Subscription observe(std::shared_ptr<Executor> executor, std::function<void()> willSleep,
                         std::function<void()> didWake) override;

private:
    struct Observer {
        std::shared_ptr<Executor> executor;
        std::function<void()> willSleep;
        std::function<void()> didWake;
        std::atomic<bool> alive{true};
    };
    // Shared with subscriptions and posted work, which may outlive the monitor.
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Observer>> observers;
        std::optional<UnixFd> inhibitor;
        std::uint64_t round = 0;  // one per PrepareForSleep signal
    };

    void prepareForSleep(bool sleeping);
    void takeInhibitor();

    std::unique_ptr<BusConnection> system_;
    BusHandle match_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace sentrel::linux_platform
