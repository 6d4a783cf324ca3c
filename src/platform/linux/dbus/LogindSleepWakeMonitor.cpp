/*
 * Turns logind's PrepareForSleep signal into will-sleep and did-wake calls, each posted to its
 * observer's executor, and holds a delay inhibitor while anyone observes. All mutable state sits
 * in a shared State behind one mutex, so subscriptions and posted tasks keep working after the
 * monitor is gone. The first observer takes the inhibitor, and cancelling the last one drops it.
 * On sleep, the last will-sleep task of the round releases the inhibitor. On wake, a new one is
 * taken before the did-wake tasks are posted.
 */
#include "platform/linux/dbus/LogindSleepWakeMonitor.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace sentrel::linux_platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

LogindSleepWakeMonitor::LogindSleepWakeMonitor(const BusAddresses& addresses)
    : system_(BusConnection::open(addresses.system)) {
    if (!system_)
        return;
    // The bus lets through only what the current owner of logind's name sends.
    match_ =
        system_->subscribe(SignalMatch{kLogind, kManager, "PrepareForSleep", kManagerPath, {}},
                           [this](const BusSignal& signal) {
                               // Signals with any other argument type are dropped, so the
                               // g_variant_get below always sees the format it expects.
                               if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(b)")))
                                   return;
                               gboolean sleeping = FALSE;
                               g_variant_get(signal.parameters, "(b)", &sleeping);
                               prepareForSleep(sleeping != FALSE);
                           });
}

LogindSleepWakeMonitor::~LogindSleepWakeMonitor() {
    if (system_)
        system_->stopEventLoop();
    match_.reset();
    std::lock_guard lock(state_->mutex);
    // Destroying the descriptor releases logind's delay lock, so a sleep that is waiting on it can
    // go ahead.
    state_->inhibitor.reset();
}

void LogindSleepWakeMonitor::takeInhibitor() {
    if (!system_)
        return;
    try {
        // In "delay" mode the lock lasts as long as this descriptor stays open.
        UnixFd fd = system_->callForFd(
            BusCall{kLogind, kManagerPath, kManager, "Inhibit",
                    g_variant_new("(ssss)", "sleep", "Sentrel",
                                  "Stops the camera before the system sleeps", "delay")});
        // The bus call runs without the mutex held. If the last subscription was cancelled
        // meanwhile, the descriptor is dropped at the end of this block and the lock goes at once.
        std::lock_guard lock(state_->mutex);
        // Kept only while someone observes.
        if (!state_->observers.empty())
            state_->inhibitor = std::move(fd);
    } catch (const BusError&) {
    }
}

Subscription LogindSleepWakeMonitor::observe(std::shared_ptr<Executor> executor,
                                             std::function<void()> willSleep,
                                             std::function<void()> didWake) {
    auto observer = std::make_shared<Observer>();
    observer->executor = std::move(executor);
    observer->willSleep = std::move(willSleep);
    observer->didWake = std::move(didWake);
    bool first = false;
    {
        std::lock_guard lock(state_->mutex);
        // Decided under the lock, so only the subscription that makes the list non-empty asks
        // logind, and that call runs after the lock is released.
        first = state_->observers.empty();
        state_->observers.push_back(observer);
    }
    if (first)
        takeInhibitor();
    // The cancel closure captures the shared State, not this. Clearing alive first makes tasks
    // that are already posted skip the handler.
    return Subscription([state = state_, observer] {
        observer->alive = false;
        std::lock_guard lock(state->mutex);
        std::erase(state->observers, observer);
        if (state->observers.empty())
            state->inhibitor.reset();
    });
}

void LogindSleepWakeMonitor::prepareForSleep(bool sleeping) {
    std::vector<std::shared_ptr<Observer>> observers;
    std::uint64_t round = 0;
    {
        // A new round, so that a will-sleep handler still running late after the wake cannot
        // give up the inhibitor taken for the next sleep.
        std::lock_guard lock(state_->mutex);
        observers = state_->observers;
        round = ++state_->round;
    }
    // Done before posting, so the inhibitor for the next sleep is already held when the did-wake
    // handlers run.
    if (!sleeping)
        takeInhibitor();
    // The inhibitor goes once the last will-sleep handler of this round has run.
    auto left = std::make_shared<std::atomic<std::size_t>>(observers.size());
    for (const auto& observer : observers) {
        observer->executor->post([state = state_, observer, sleeping, left, round] {
            // Tasks of cancelled observers skip the handler but still count down, or the inhibitor
            // would never be released.
            if (observer->alive) {
                const auto& handler = sleeping ? observer->willSleep : observer->didWake;
                if (handler)
                    handler();
            }
            if (sleeping && left->fetch_sub(1) == 1) {
                std::lock_guard lock(state->mutex);
                if (state->round == round)
                    state->inhibitor.reset();
            }
        });
    }
    // With no observers, no task is posted to release the inhibitor, so it goes here.
    if (sleeping && observers.empty()) {
        std::lock_guard lock(state_->mutex);
        state_->inhibitor.reset();
    }
}

}  // namespace sentrel::linux_platform
