#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/SessionLock.hpp"

namespace sentrel::sim {

// A login session whose lock state and screen-locked notices the test sets. Notices reach the
// observers synchronously on the thread that posts them.
class SimulatedSessionLock final : public SessionLock {
public:
    static constexpr const char* lockerSender = "screen-locker";

    std::optional<SessionDictionary> currentSessionDictionary() const override;
    Subscription observeScreenLocked(
        std::function<void(const ScreenLockedNotice&)> handler) override;

    // No session information at all (the screen then counts as unlocked).
    void setDictionary(std::optional<SessionDictionary> dictionary);
    // A session dictionary whose lock entry is a Bool.
    void setLocked(bool locked);
    // The notice alone, from `sender`; the session state is left as it is.
    void postScreenLocked(const std::string& sender);
    // What a real lock does: the session reports locked, then the locker posts its notice.
    void lockScreen();

    std::size_t observerCount() const;
    std::size_t observersEverAdded() const;

private:
    struct Observer {
        std::function<void(const ScreenLockedNotice&)> handler;
        // Read by the posting thread outside the lock while another thread may end the
        // subscription.
        std::atomic<bool> alive{true};
    };
    mutable std::mutex mutex_;
    std::optional<SessionDictionary> dictionary_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::size_t added_ = 0;
};

}  // namespace sentrel::sim
