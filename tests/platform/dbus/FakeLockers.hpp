#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fixtures/FakeBusService.hpp"
#include "platform/linux/dbus/ScreenLockers.hpp"

namespace sentrel::linux_platform::testing {

using platform_testing::BusCall;
using platform_testing::FakeBusService;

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
          path_(locker.path),
          behaviour_(behaviour),
          service_(bus, std::string(locker.name)) {
        auto& object = service_.object(path_);
        object.deferredMethod(interface_, "Lock", locker.lockTakesMessage ? "s" : "", "",
                              [this, takesMessage = locker.lockTakesMessage](BusCall call) {
                                  if (takesMessage) {
                                      const char* message = nullptr;
                                      g_variant_get(call.arguments(), "(&s)", &message);
                                      std::lock_guard guard(mutex_);
                                      messages_.emplace_back(message);
                                  }
                                  lock(std::move(call));
                              });
        object.method(interface_, "GetActive", "", "b",
                      [this](GVariant*) { return g_variant_new("(b)", active_.load()); });
        object.signal(interface_, "ActiveChanged", "b");
        service_.serve();
    }
    ~FakeScreenLocker() { service_.close(); }

    // The locker's screen goes (active) or comes back (unlocked), with its signal.
    void setActive(bool active) {
        active_ = active;
        service_.emit(path_, interface_, "ActiveChanged", g_variant_new("(b)", active));
    }
    bool active() const { return active_; }
    int locks() const { return locks_; }
    std::vector<std::string> messages() const {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    std::string uniqueName() const { return service_.uniqueName(); }

private:
    void lock(BusCall call) {
        ++locks_;
        if (behaviour_.refuses) {
            call.fail("org.freedesktop.DBus.Error.UnknownMethod", "No such method 'Lock'");
            return;
        }
        if (behaviour_.locks)
            later_.after(behaviour_.locksAfter, [this] { setActive(true); });
        if (!behaviour_.replies)
            return;  // the call goes unanswered
        auto shared = std::make_shared<BusCall>(std::move(call));
        later_.after(behaviour_.repliesAfter, [shared] { shared->reply(); });
    }

    std::string interface_;
    std::string path_;
    Behaviour behaviour_;
    FakeBusService service_;
    std::atomic<bool> active_{false};
    std::atomic<int> locks_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;  // guarded by mutex_
    Later later_;                        // before the service goes, it ends with its pending work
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
          lockedHint_(lockedHint),
          hintOnLock_(hintOnLock) {
        const std::string interface(LogindSession::interface);
        for (const std::string& path : {std::string(LogindSession::path), std::string(kRealPath)}) {
            service_.object(path)
                .method(interface, "Lock", "", "",
                        [this, interface](GVariant*) -> GVariant* {
                            ++locks_;
                            service_.emit(kRealPath, interface, "Lock");
                            if (hintOnLock_)
                                later_.after(*hintOnLock_, [this] { setLockedHint(true); });
                            return nullptr;
                        })
                .method(interface, "SetLockedHint", "b", "",
                        [this](GVariant* arguments) -> GVariant* {
                            gboolean locked = FALSE;
                            g_variant_get(arguments, "(b)", &locked);
                            setLockedHint(locked != FALSE);
                            return nullptr;
                        })
                .property(interface, std::string(LogindSession::lockedHint), "b",
                          [this] { return g_variant_new_boolean(lockedHint_.load()); })
                .property(interface, "Id", "s", [] { return g_variant_new_string("2"); })
                .signal(interface, "Lock");
        }
        service_.serve();
    }
    ~FakeLogind() { service_.close(); }

    void setLockedHint(bool locked) {
        lockedHint_ = locked;
        service_.emitPropertiesChanged(kRealPath, std::string(LogindSession::interface),
                                       {std::string(LogindSession::lockedHint)});
    }
    int locks() const { return locks_; }
    std::string uniqueName() const { return service_.uniqueName(); }

private:
    FakeBusService service_;
    std::atomic<bool> lockedHint_;
    std::optional<std::chrono::milliseconds> hintOnLock_;
    std::atomic<int> locks_{0};
    Later later_;
};

}  // namespace sentrel::linux_platform::testing
