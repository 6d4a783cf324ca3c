#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/SessionLock.hpp"
#include "platform/linux/dbus/BusConnection.hpp"
#include "platform/linux/dbus/ScreenLockers.hpp"
#include "platform/linux/x11/XScreenSaverState.hpp"

namespace sentrel::linux_platform {

// The login session's lock state on a Linux desktop, from two sources:
// - the session's screen locker on the session bus (the lockers of kScreenLockers: the
//   freedesktop, GNOME, MATE and Cinnamon ScreenSaver names): GetActive of the first that
//   answers, and their ActiveChanged(true) signal as the screen-locked notice;
// - logind on the system bus: the LockedHint of this process's session, which the lockers of
//   GNOME and KDE keep, and its PropertiesChanged to true as the screen-locked notice.
// - xscreensaver on X, when given: locked while it runs and says LOCK (no notice; the readings
//   find it).
// The screen counts as locked when any says so. When none answers (no bus, no locker, no
// logind, no xscreensaver) there is no session dictionary, which the system reads as unlocked.
//
// ActiveChanged is anyone's to send, so every notice names its sender's unique name and tells
// whether that sender owns the locker's (or logind's) well-known name at that moment. The calls
// never start a locker that is not running.
//
// The bus is read on a thread of this adapter only, never on the caller's: the state is read at
// once after each ask and after every ActiveChanged, every kReadInterval for kBusyPeriod after
// an ask, and every kIdleReadInterval otherwise; currentSessionDictionary() gives the latest
// reading without waiting. A notice is delivered (on that thread) only after a fresh
// reading, so whoever it prompts to look at the session sees the locker's state of that moment.
class DbusSessionLock final : public SessionLock {
public:
    static constexpr std::chrono::milliseconds kReadInterval{250};
    static constexpr std::chrono::milliseconds kIdleReadInterval{2000};
    static constexpr std::chrono::seconds kBusyPeriod{15};

    // With `xscreensaver`, xscreensaver's state on X counts as a third source.
    explicit DbusSessionLock(const BusAddresses& addresses,
                             std::shared_ptr<XScreenSaverState> xscreensaver = nullptr);
    ~DbusSessionLock() override;

    // The latest reading; never blocks on the bus. Asks for a fresh reading.
    std::optional<SessionDictionary> currentSessionDictionary() const override;
    // Reads the state from the bus now, blocking the calling thread for up to a few bus calls.
    std::optional<SessionDictionary> readSessionDictionary() const;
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
    void queueNotice(const BusSignal& signal, const std::string& lockerName, bool onSystemBus);
    void queueLockedHintChange(const BusSignal& signal);
    void readerMain();
    void deliver(const ScreenLockedNotice& notice);

    struct PendingNotice {
        std::string sender;
        std::string lockerName;
        bool onSystemBus = false;  // logind's change of LockedHint
    };

    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<BusConnection> system_;
    const std::shared_ptr<XScreenSaverState> xscreensaver_;
    std::vector<BusHandle> matches_;
    const std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();

    // The reader thread's state.
    mutable std::mutex stateMutex_;
    mutable std::condition_variable wake_;
    std::optional<SessionDictionary> reading_;                 // guarded by stateMutex_
    mutable bool readWanted_ = false;                          // guarded by stateMutex_
    mutable std::chrono::steady_clock::time_point lastAsked_;  // guarded by stateMutex_
    std::deque<PendingNotice> pending_;                        // guarded by stateMutex_
    bool stopping_ = false;                                    // guarded by stateMutex_
    std::thread reader_;
};

}  // namespace sentrel::linux_platform
