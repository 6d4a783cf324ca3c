/*
 * Tells whether the screen is locked by combining screen lockers on the session bus, logind's
 * LockedHint on the system bus and an X screensaver state. Signal handlers, which run on the
 * buses' loop threads, only queue a notice or ask for a reread under stateMutex_ and wake a reader
 * thread. The reader makes every blocking bus call, stores the newest reading, checks that each
 * notice's sender owns the locker's name and delivers notices to observers.
 * currentSessionDictionary returns the stored reading without blocking and asks for a fresh one,
 * which also shortens polling for a while.
 */
#include "platform/linux/dbus/DbusSessionLock.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "platform/linux/dbus/Variants.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

}  // namespace

// Either bus may fail to open; subscriptions are made only on the buses that did.
DbusSessionLock::DbusSessionLock(const BusAddresses& addresses,
                                 std::shared_ptr<XScreenSaverState> xscreensaver)
    : session_(BusConnection::open(addresses.session)),
      system_(BusConnection::open(addresses.system)),
      xscreensaver_(std::move(xscreensaver)) {
    for (const auto& locker : kScreenLockers) {
        if (!session_)
            break;  // logind alone may still tell the state
        // Copied into a string so the handler can keep it.
        const std::string name(locker.name);
        // From any sender: a notice from someone else is still reported, marked as such.
        matches_.push_back(session_->subscribe(
            SignalMatch{{}, name, "ActiveChanged", {}, {}},
            [this, name](const BusSignal& signal) { queueNotice(signal, name, false); }));
    }
    if (system_) {
        // logind sends the change from the session's real path, not from "auto"; a change of
        // another session only makes the reader look at this one again.
        matches_.push_back(
            system_->subscribe(SignalMatch{std::string(LogindSession::name),
                                           kProperties,
                                           "PropertiesChanged",
                                           {},
                                           std::string(LogindSession::interface)},
                               [this](const BusSignal& signal) { queueLockedHintChange(signal); }));
    }
    // The reader starts last, so it sees every member set.
    reader_ = std::thread([this] { readerMain(); });
}

// The reader is joined first, so no bus call is in flight; the loops are stopped next, so no
// handler touches this object; only then are the subscriptions ended, on this thread.
DbusSessionLock::~DbusSessionLock() {
    if (reader_.joinable()) {
        {
            std::lock_guard guard(stateMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        reader_.join();
    }
    if (session_)
        session_->stopEventLoop();
    if (system_)
        system_->stopEventLoop();
    matches_.clear();
}

// Each pass takes every queued notice and clears readWanted_ under the lock, then reads without
// it, so slow bus calls hold up neither signal handlers nor currentSessionDictionary.
void DbusSessionLock::readerMain() {
    std::unique_lock lock(stateMutex_);
    for (;;) {
        std::deque<PendingNotice> notices;
        notices.swap(pending_);
        readWanted_ = false;
        lock.unlock();

        auto reading = readSessionDictionary();
        std::vector<ScreenLockedNotice> ready;
        for (const auto& pending : notices) {
            ScreenLockedNotice notice;
            notice.sender = pending.sender;
            // Notices queued from logind are checked on the system bus, the others on the session
            // bus.
            BusConnection* bus = pending.onSystemBus ? system_.get() : session_.get();
            const auto owner = bus ? bus->ownerOf(pending.lockerName) : std::nullopt;
            // Sender ":1.42" with owner ":1.42" counts as the locker; another sender, or no owner,
            // does not.
            notice.fromScreenLocker = owner && *owner == notice.sender;
            ready.push_back(std::move(notice));
        }

        lock.lock();
        // The reading is stored before delivery, so a handler that asks for it sees this pass's
        // result.
        reading_ = std::move(reading);
        lock.unlock();
        // Delivered without stateMutex_, so a handler may call back into this object.
        for (const auto& notice : ready)
            deliver(notice);
        lock.lock();
        // A reading asked for within kBusyPeriod selects the shorter interval.
        const bool busy = std::chrono::steady_clock::now() - lastAsked_ < kBusyPeriod;
        // The predicate is checked before sleeping, so notices queued during the pass are handled
        // at once.
        wake_.wait_for(lock, busy ? kReadInterval : kIdleReadInterval,
                       [this] { return stopping_ || readWanted_ || !pending_.empty(); });
        if (stopping_)
            return;
    }
}

std::optional<bool> DbusSessionLock::screenLockerActive() const {
    if (!session_)
        return std::nullopt;
    // The first locker that answers tells.
    for (const auto& locker : kScreenLockers) {
        // Asking the owner's unique name never starts a locker that is not running.
        const auto owner = session_->ownerOf(std::string(locker.name));
        if (!owner)
            continue;
        try {
            const auto reply =
                session_->call(BusCall{*owner, std::string(locker.path), std::string(locker.name),
                                       "GetActive", nullptr, "(b)"});
            gboolean active = FALSE;
            g_variant_get(reply.get(), "(b)", &active);
            return active != FALSE;
        } catch (const BusError&) {
        }
    }
    return std::nullopt;
}

// Any bus error gives none.
std::optional<bool> DbusSessionLock::logindLockedHint() const {
    if (!system_)
        return std::nullopt;
    try {
        const std::string interface(LogindSession::interface);
        const std::string hint(LogindSession::lockedHint);
        const auto reply = system_->call(
            BusCall{std::string(LogindSession::name), std::string(LogindSession::path), kProperties,
                    "Get", g_variant_new("(ss)", interface.c_str(), hint.c_str()), "(v)"});
        const auto value = variants::unboxed(variants::child(reply.get(), 0));
        return variants::boolOf(value.get());
    } catch (const BusError&) {
        return std::nullopt;
    }
}

std::optional<SessionDictionary> DbusSessionLock::currentSessionDictionary() const {
    std::optional<SessionDictionary> reading;
    {
        std::lock_guard guard(stateMutex_);
        reading = reading_;
        // Asking requests a new reading and marks the busy period, so polling speeds up.
        readWanted_ = true;
        lastAsked_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
    return reading;
}

// Locked when any source says so; none only when all three give none. For example, no locker,
// logind false and screensaver true gives locked.
std::optional<SessionDictionary> DbusSessionLock::readSessionDictionary() const {
    const auto locker = screenLockerActive();
    const auto logind = logindLockedHint();
    const auto xscreensaver = xscreensaver_ ? xscreensaver_->locked() : std::nullopt;
    if (!locker && !logind && !xscreensaver)
        return std::nullopt;
    const bool locked =
        locker.value_or(false) || logind.value_or(false) || xscreensaver.value_or(false);
    return SessionDictionary{{kSessionScreenIsLockedKey, StoredValue{locked}}};
}

// Ending the subscription clears alive under the observer's running mutex, which deliver holds
// around the handler, so once it returns the handler is not running and will not run again.
Subscription DbusSessionLock::observeScreenLocked(
    std::function<void(const ScreenLockedNotice&)> handler) {
    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(observers_->mutex);
        observers_->list.push_back(observer);
    }
    return Subscription([observers = observers_, observer] {
        {
            std::lock_guard running(observer->running);
            observer->alive = false;
        }
        std::lock_guard lock(observers->mutex);
        std::erase(observers->list, observer);
    });
}

// Signals whose first argument is not a boolean are ignored.
void DbusSessionLock::queueNotice(const BusSignal& signal, const std::string& lockerName,
                                  bool onSystemBus) {
    const auto first = variants::child(signal.parameters, 0);
    const auto flag = variants::boolOf(first.get());
    if (!flag)
        return;
    const bool active = *flag;
    {
        std::lock_guard guard(stateMutex_);
        // An unlock is no notice, but the reading must follow it.
        if (active)
            pending_.push_back(PendingNotice{signal.sender, lockerName, onSystemBus});
        else
            readWanted_ = true;
    }
    wake_.notify_all();
}

// Other signal shapes are ignored. The hint counts as touched when it is in the changed dictionary
// or in the invalidated list; an invalidated hint has no value, so it asks for a reread.
void DbusSessionLock::queueLockedHintChange(const BusSignal& signal) {
    if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    const auto changed = variants::child(signal.parameters, 1);
    const auto invalidated = variants::stringsOf(variants::child(signal.parameters, 2).get())
                                 .value_or(std::vector<std::string>{});
    const std::string hint(LogindSession::lockedHint);
    const auto value = variants::lookup(changed.get(), hint.c_str());
    const bool locked = variants::boolOf(value.get()).value_or(false);
    const bool touched =
        value || std::find(invalidated.begin(), invalidated.end(), hint) != invalidated.end();
    if (!touched)
        return;
    {
        std::lock_guard guard(stateMutex_);
        if (locked)
            pending_.push_back(
                PendingNotice{signal.sender, std::string(LogindSession::name), true});
        else
            readWanted_ = true;
    }
    wake_.notify_all();
}

// The list is copied under its mutex, so handlers run without it and subscribing or unsubscribing
// elsewhere is not held up.
void DbusSessionLock::deliver(const ScreenLockedNotice& notice) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(observers_->mutex);
        observers = observers_->list;
    }
    for (const auto& observer : observers) {
        std::lock_guard running(observer->running);
        if (observer->alive)
            observer->handler(notice);
    }
}

}  // namespace sentrel::linux_platform
