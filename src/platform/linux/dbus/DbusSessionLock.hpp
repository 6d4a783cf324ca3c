#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/ports/SessionLock.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// The login session's lock state on a Linux desktop, from two sources:
// - the session's screen locker on the session bus (org.freedesktop.ScreenSaver, or GNOME's
//   org.gnome.ScreenSaver): GetActive, and its ActiveChanged(true) signal as the screen-locked
//   notice;
// - logind on the system bus: the LockedHint of this process's session, which GNOME's and
//   KDE's lockers keep.
// The screen counts as locked when either says so. When neither answers (no bus, no locker,
// no logind) there is no session dictionary, which the system reads as unlocked.
//
// ActiveChanged is anyone's to send, so every notice names its sender's unique name and tells
// whether that sender owns the locker's well-known name at that moment. The calls never start a
// locker that is not running. Notices arrive on the session bus's own thread.
class DbusSessionLock final : public SessionLock {
public:
    explicit DbusSessionLock(const BusAddresses& addresses);
    ~DbusSessionLock() override;

    std::optional<SessionDictionary> currentSessionDictionary() const override;
    Subscription observeScreenLocked(
        std::function<void(const ScreenLockedNotice&)> handler) override;

private:
    struct Observer {
        std::function<void(const ScreenLockedNotice&)> handler;
        // Held while the handler runs, so that after cancel() returns it never runs again.
        std::recursive_mutex running;
        bool alive = true;
    };
    // Shared with the subscriptions, which may outlive this object.
    struct Observers {
        std::mutex mutex;
        std::vector<std::shared_ptr<Observer>> list;
    };

    std::optional<bool> screenLockerActive() const;
    std::optional<bool> logindLockedHint() const;
    void deliver(sdbus::Message& signal, const std::string& lockerName);

    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<BusConnection> system_;
    std::vector<sdbus::Slot> matches_;
    const std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace sentrel::linux_platform
