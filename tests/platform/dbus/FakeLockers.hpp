#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeService.hpp"
#include "platform/linux/dbus/ScreenLockers.hpp"

namespace sentrel::linux_platform::testing {

// Runs work after a delay on a thread of its own, as a service does when it answers or acts
// later; pending work is dropped when it goes.
class Later {
public:
    Later() : thread_([this] { run(); }) {}
    ~Later() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void after(std::chrono::milliseconds delay, std::function<void()> work) {
        {
            std::lock_guard guard(mutex_);
            work_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
        }
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (work_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto next = work_.begin();
            if (wake_.wait_until(lock, next->first) == std::cv_status::no_timeout)
                continue;  // something new came, or the end
            auto work = std::move(next->second);
            work_.erase(next);
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

// A screen locker of the session bus as the desktops' lockers behave (mate-screensaver,
// gnome-screensaver, cinnamon-screensaver, KDE's): it owns its name and serves Lock, GetActive
// and ActiveChanged(bool) on its one object. Lock starts the lock: the screen is locked (active,
// with ActiveChanged(true)) after `locksAfter`, and Lock replies after `repliesAfter` (GNOME
// Shell, KDE and Cinnamon reply only once the lock shows) or never (mate-screensaver 1.26 sends
// no reply to Lock; the caller's call times out). Cinnamon's Lock takes the message for the lock
// screen. A refusing locker answers Lock with an error, as
// xscreensaver's systemd helper does under the freedesktop name it holds for Inhibit only.
class FakeScreenLocker {
public:
    struct Behaviour {
        std::chrono::milliseconds locksAfter{0};
        std::chrono::milliseconds repliesAfter{0};
        bool locks = true;  // false: takes Lock and never locks
        bool replies = true;
        bool refuses = false;
    };

    FakeScreenLocker(const std::string& bus, const ScreenLocker& locker, Behaviour behaviour)
        : interface_(locker.name),
          behaviour_(behaviour),
          service_(bus, std::string(locker.name)),
          object_(service_.object(std::string(locker.path))) {
        if (locker.lockTakesMessage) {
            object_.registerMethod("Lock")
                .onInterface(interface_)
                .implementedAs([this](sdbus::Result<>&& result, const std::string& message) {
                    {
                        std::lock_guard guard(mutex_);
                        messages_.push_back(message);
                    }
                    lock(std::move(result));
                });
        } else {
            object_.registerMethod("Lock")
                .onInterface(interface_)
                .implementedAs([this](sdbus::Result<>&& result) { lock(std::move(result)); });
        }
        object_.registerMethod("GetActive").onInterface(interface_).implementedAs([this] {
            return active_.load();
        });
        object_.registerSignal("ActiveChanged").onInterface(interface_).withParameters<bool>();
        service_.serve();
    }

    // The locker's screen goes (active) or comes back (unlocked), with its signal.
    void setActive(bool active) {
        active_ = active;
        object_.emitSignal("ActiveChanged").onInterface(interface_).withArguments(active);
    }
    bool active() const { return active_; }
    int locks() const { return locks_; }
    std::vector<std::string> messages() const {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    std::string uniqueName() const { return service_.uniqueName(); }

private:
    void lock(sdbus::Result<>&& result) {
        ++locks_;
        if (behaviour_.refuses) {
            result.returnError(
                sdbus::Error("org.freedesktop.DBus.Error.UnknownMethod", "No such method 'Lock'"));
            return;
        }
        if (behaviour_.locks)
            later_.after(behaviour_.locksAfter, [this] { setActive(true); });
        if (!behaviour_.replies)
            return;  // the result goes unanswered
        auto shared = std::make_shared<sdbus::Result<>>(std::move(result));
        later_.after(behaviour_.repliesAfter, [shared] { shared->returnResults(); });
    }

    std::string interface_;
    Behaviour behaviour_;
    FakeService service_;
    sdbus::IObject& object_;
    std::atomic<bool> active_{false};
    std::atomic<int> locks_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;  // guarded by mutex_
    Later later_;                        // before the objects go, it ends with its pending work
};

// logind on the system bus, as far as the lock goes: the session of the caller, reached through
// "session/auto" and under its real path ("session/_32" for session "2"), with Lock, the
// LockedHint property and SetLockedHint. Like logind, Lock only sends the session's Lock signal;
// the desktop's locker, told by that signal, locks and sets the hint. That locker is played here
// by `hintOnLock`: after that delay the hint is set, and logind sends PropertiesChanged from the
// session's real path, never from "auto".
class FakeLogind {
public:
    static constexpr const char* kRealPath = "/org/freedesktop/login1/session/_32";

    FakeLogind(const std::string& bus, bool lockedHint,
               std::optional<std::chrono::milliseconds> hintOnLock = std::nullopt)
        : service_(bus, std::string(LogindSession::name)),
          auto_(service_.object(std::string(LogindSession::path))),
          real_(service_.object(kRealPath)),
          lockedHint_(lockedHint),
          hintOnLock_(hintOnLock) {
        for (auto* object : {&auto_, &real_}) {
            const std::string interface(LogindSession::interface);
            object->registerMethod("Lock").onInterface(interface).implementedAs([this] {
                ++locks_;
                real_.emitSignal("Lock").onInterface(std::string(LogindSession::interface));
                if (hintOnLock_)
                    later_.after(*hintOnLock_, [this] { setLockedHint(true); });
            });
            object->registerMethod("SetLockedHint")
                .onInterface(interface)
                .implementedAs([this](bool locked) { setLockedHint(locked); });
            object->registerProperty(std::string(LogindSession::lockedHint))
                .onInterface(interface)
                .withGetter([this] { return lockedHint_.load(); });
            object->registerProperty("Id").onInterface(interface).withGetter(
                [] { return std::string("2"); });
            object->registerSignal("Lock").onInterface(interface);
        }
        service_.serve();
    }

    void setLockedHint(bool locked) {
        lockedHint_ = locked;
        real_.emitPropertiesChangedSignal(std::string(LogindSession::interface),
                                          {std::string(LogindSession::lockedHint)});
    }
    int locks() const { return locks_; }
    std::string uniqueName() const { return service_.uniqueName(); }

private:
    FakeService service_;
    sdbus::IObject& auto_;
    sdbus::IObject& real_;
    std::atomic<bool> lockedHint_;
    std::optional<std::chrono::milliseconds> hintOnLock_;
    std::atomic<int> locks_{0};
    Later later_;
};

}  // namespace sentrel::linux_platform::testing
