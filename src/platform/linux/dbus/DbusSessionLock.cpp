#include "platform/linux/dbus/DbusSessionLock.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace sentrel::linux_platform {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

}  // namespace

DbusSessionLock::DbusSessionLock(const BusAddresses& addresses,
                                 std::shared_ptr<XScreenSaverState> xscreensaver)
    : session_(BusConnection::open(addresses.session)),
      system_(BusConnection::open(addresses.system)),
      xscreensaver_(std::move(xscreensaver)) {
    for (const auto& locker : kScreenLockers) {
        if (!session_)
            break;  // logind alone may still tell the state
        const std::string name(locker.name);
        // From any sender: a notice from someone else is still reported, marked as such.
        matches_.push_back(session_->get().addMatch(
            "type='signal',interface='" + name + "',member='ActiveChanged'",
            [this, name](sdbus::Message& signal) {
                // Nothing may escape into the bus library's event loop.
                try {
                    queueNotice(signal, name, false);
                } catch (const std::exception&) {
                }
            }));
    }
    if (system_) {
        // logind sends the change from the session's real path, not from "auto"; a change of
        // another session only makes the reader look at this one again.
        matches_.push_back(system_->get().addMatch(
            "type='signal',sender='" + std::string(LogindSession::name) + "',interface='" +
                kProperties + "',member='PropertiesChanged',arg0='" +
                std::string(LogindSession::interface) + "'",
            [this](sdbus::Message& signal) {
                try {
                    queueLockedHintChange(signal);
                } catch (const std::exception&) {
                }
            }));
    }
    // sdbus-c++ makes the factory of its plain messages (a Variant needs one) on first use;
    // making it here, before the reader thread starts, keeps that first use off two threads.
    [[maybe_unused]] const sdbus::Variant warmUp{false};
    reader_ = std::thread([this] { readerMain(); });
}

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
            BusConnection* bus = pending.onSystemBus ? system_.get() : session_.get();
            const auto owner = bus ? bus->ownerOf(pending.lockerName) : std::nullopt;
            notice.fromScreenLocker = owner && *owner == notice.sender;
            ready.push_back(std::move(notice));
        }

        lock.lock();
        reading_ = std::move(reading);
        lock.unlock();
        for (const auto& notice : ready)
            deliver(notice);
        lock.lock();
        const bool busy = std::chrono::steady_clock::now() - lastAsked_ < kBusyPeriod;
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
            bool active = false;
            sdbus::createProxy(session_->get(), *owner, std::string(locker.path))
                ->callMethod("GetActive")
                .onInterface(std::string(locker.name))
                .withTimeout(kBusCallTimeout)
                .storeResultsTo(active);
            return active;
        } catch (const sdbus::Error&) {
        }
    }
    return std::nullopt;
}

std::optional<bool> DbusSessionLock::logindLockedHint() const {
    if (!system_)
        return std::nullopt;
    try {
        sdbus::Variant value;
        sdbus::createProxy(system_->get(), std::string(LogindSession::name),
                           std::string(LogindSession::path))
            ->callMethod("Get")
            .onInterface(kProperties)
            .withTimeout(kBusCallTimeout)
            .withArguments(std::string(LogindSession::interface),
                           std::string(LogindSession::lockedHint))
            .storeResultsTo(value);
        if (!value.containsValueOfType<bool>())
            return std::nullopt;
        return value.get<bool>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::optional<SessionDictionary> DbusSessionLock::currentSessionDictionary() const {
    std::optional<SessionDictionary> reading;
    {
        std::lock_guard guard(stateMutex_);
        reading = reading_;
        readWanted_ = true;
        lastAsked_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
    return reading;
}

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

void DbusSessionLock::queueNotice(sdbus::Message& signal, const std::string& lockerName,
                                  bool onSystemBus) {
    bool active = false;
    try {
        signal >> active;
    } catch (const sdbus::Error&) {
        return;
    }
    {
        std::lock_guard guard(stateMutex_);
        // An unlock is no notice, but the reading must follow it.
        if (active)
            pending_.push_back(PendingNotice{signal.getSender(), lockerName, onSystemBus});
        else
            readWanted_ = true;
    }
    wake_.notify_all();
}

void DbusSessionLock::queueLockedHintChange(sdbus::Message& signal) {
    std::string interface;
    std::map<std::string, sdbus::Variant> changed;
    std::vector<std::string> invalidated;
    try {
        signal >> interface >> changed >> invalidated;
    } catch (const sdbus::Error&) {
        return;
    }
    const std::string hint(LogindSession::lockedHint);
    const auto value = changed.find(hint);
    const bool locked = value != changed.end() && value->second.containsValueOfType<bool>() &&
                        value->second.get<bool>();
    const bool touched = value != changed.end() || std::find(invalidated.begin(), invalidated.end(),
                                                             hint) != invalidated.end();
    if (!touched)
        return;
    {
        std::lock_guard guard(stateMutex_);
        if (locked)
            pending_.push_back(
                PendingNotice{signal.getSender(), std::string(LogindSession::name), true});
        else
            readWanted_ = true;
    }
    wake_.notify_all();
}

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
