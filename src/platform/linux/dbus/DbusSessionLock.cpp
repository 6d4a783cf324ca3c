#include "platform/linux/dbus/DbusSessionLock.hpp"

#include <algorithm>
#include <array>

namespace sentrel::linux_platform {
namespace {

struct Locker {
    const char* name;  // well-known bus name, also the interface
    const char* path;
};

constexpr std::array<Locker, 2> kLockers = {{
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
}};

constexpr const char* kLogind = "org.freedesktop.login1";
// logind resolves "auto" to the caller's session (or the user's display session).
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";

}  // namespace

DbusSessionLock::DbusSessionLock(const BusAddresses& addresses)
    : session_(BusConnection::open(addresses.session)),
      system_(BusConnection::open(addresses.system)) {
    for (const auto& locker : kLockers) {
        if (!session_)
            break;  // logind alone may still tell the state
        const std::string name = locker.name;
        // From any sender: a notice from someone else is still reported, marked as such.
        matches_.push_back(session_->get().addMatch(
            "type='signal',interface='" + name + "',member='ActiveChanged'",
            [this, name](sdbus::Message& signal) {
                // Nothing may escape into the bus library's event loop.
                try {
                    queueNotice(signal, name);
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
            const auto owner = session_ ? session_->ownerOf(pending.lockerName) : std::nullopt;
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
    for (const auto& locker : kLockers) {
        // Asking the owner's unique name never starts a locker that is not running.
        const auto owner = session_->ownerOf(locker.name);
        if (!owner)
            continue;
        try {
            bool active = false;
            sdbus::createProxy(session_->get(), *owner, locker.path)
                ->callMethod("GetActive")
                .onInterface(locker.name)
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
        sdbus::createProxy(system_->get(), kLogind, kOwnSession)
            ->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(kBusCallTimeout)
            .withArguments("org.freedesktop.login1.Session", "LockedHint")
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
    if (!locker && !logind)
        return std::nullopt;
    const bool locked = locker.value_or(false) || logind.value_or(false);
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

void DbusSessionLock::queueNotice(sdbus::Message& signal, const std::string& lockerName) {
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
            pending_.push_back(PendingNotice{signal.getSender(), lockerName});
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
