// Shield: the screen-lock request and its confirmation.
//
// The lock is asked of the user's Shortcut "Sentrel Lock"; when that fails and the process may
// type keys, Control-Command-Q is typed through System Events. Neither path says whether the
// screen really locked, so each request watches for the screen-locked notice, checks the session
// 0.5, 1.5 and 3.0 seconds after it starts, and once more 3 seconds after an accepted attempt.
// Each request owns one lock generation; every callback of an older request does nothing.
//
// A lock is only as good as its last reading: the final check reads the session again even after
// a confirmation, and a lock that ended meanwhile (a locker that crashed or was unlocked right
// after locking) is reported as not confirmed. A request that ends without a standing lock (not
// confirmed, or both attempts failed) keeps reading the session every second until 30 seconds
// after its start, so a locker that answers after the script's time-out, or locks the screen
// long after it answered, still gets its confirmation; each late confirmation has a final check
// of its own.

#include <fmt/printf.h>

#include <algorithm>
#include <utility>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/CompletionCallback.hpp"

namespace sentrel {

namespace {

constexpr const char* kAlreadyLocked = "macOS reports the screen is already locked.";
constexpr const char* kLockConfirmed = "macOS confirmed the screen lock.";
constexpr const char* kLockRequested = "Lock requested. Waiting for macOS confirmation.";
constexpr const char* kLockNotConfirmed =
    "Screen lock was not confirmed. Use Control-Command-Q to lock manually.";
constexpr const char* kShortcutFallback = "Sentrel Lock was not found or did not complete.";
constexpr const char* kKeyboardBackupOff =
    " Keyboard backup is off. Lock manually with Control-Command-Q.";
constexpr const char* kBothFailed = "Both lock requests failed.";
constexpr const char* kLockManually = " Lock manually with Control-Command-Q.";
constexpr const char* kLockResultLine =
    "Sentrel lock result code=%d notification=%d sessionLocked=%d";
constexpr const char* kLockEndedLine = "Sentrel lock ended after confirmation";

constexpr int kLockShortcutTimeout = 5;
constexpr int kKeyboardTimeout = 3;
constexpr Seconds kFinalCheckDelay{3.0};
constexpr Seconds kObserverRemovalDelay{3.5};
constexpr Seconds kLateLockWindow{30.0};
constexpr Seconds kLateLockCheckInterval{1.0};

}  // namespace

bool ActionEngine::isScreenLocked() const {
    const auto dictionary = ports_.sessionLock.currentSessionDictionary();
    if (!dictionary)
        return false;
    const auto entry = dictionary->find(kSessionScreenIsLockedKey);
    if (entry == dictionary->end())
        return false;
    const bool* locked = std::get_if<bool>(&entry->second);
    return locked != nullptr && *locked;
}

bool ActionEngine::isRunning(std::string_view bundleID) const {
    const auto running = ports_.workspace.runningApplicationBundleIDs();
    return std::find(running.begin(), running.end(), bundleID) != running.end();
}

Async<void> ActionEngine::launchIfNeeded(std::string bundleID) {
    if (isRunning(bundleID))
        co_return;
    // Opened without coming to the front; whether the open worked shows in the next script.
    Completion<std::optional<std::string>> opened;
    ports_.workspace.openApplication(bundleID, false, completionCallback(opened));
    co_await opened;
}

void ActionEngine::stopLockObservation() {
    lockGeneration_ += 1;
    removeLockObserver();
    lockConfirmed_ = false;
}

void ActionEngine::removeLockObserver() {
    lockObserver_.cancel();
}

void ActionEngine::startLockObservation(std::int64_t generation) {
    removeLockObserver();
    std::weak_ptr<Anchor> anchor = anchor_;
    std::shared_ptr<Executor> main = main_;
    lockObserver_ = ports_.sessionLock.observeScreenLocked(
        [anchor, main, generation](const ScreenLockedNotice& notice) {
            // The same notice from anyone but the session's screen locker is not even a cue.
            if (!notice.fromScreenLocker)
                return;
            main->post([anchor, main, generation] {
                Task<void>::start(main, confirmLockFromNotice(anchor, generation));
            });
        });
}

// Anyone in the session can post the screen-locked notice, and a forged one would report a lock
// that never happened and skip the keyboard backup. So only the screen locker's own notice counts,
// and even that only prompts a fresh read of the session state, which decides.
Async<void> ActionEngine::confirmLockFromNotice(std::weak_ptr<Anchor> anchor,
                                                std::int64_t generation) {
    auto alive = anchor.lock();
    if (!alive)
        co_return;
    alive->engine->confirmLockIfLocked(generation);
}

void ActionEngine::confirmLockIfLocked(std::int64_t generation) {
    if (lockGeneration_ != generation || !isScreenLocked())
        return;
    lockConfirmed_ = true;
    setStatus(kLockConfirmed, StatusPart::lock);
}

void ActionEngine::scheduleLockCheck(Seconds delay, std::int64_t generation) {
    main_->postAfter(delay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        if (auto alive = anchor.lock())
            alive->engine->confirmLockIfLocked(generation);
    });
}

void ActionEngine::scheduleFinalLockCheck(std::int64_t generation) {
    main_->postAfter(kFinalCheckDelay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (alive && alive->engine->lockGeneration_ == generation)
            alive->engine->finalLockCheck(generation);
    });
}

void ActionEngine::finalLockCheck(std::int64_t generation) {
    removeLockObserver();
    if (isScreenLocked()) {
        if (!lockConfirmed_)
            setStatus(kLockConfirmed, StatusPart::lock);
        lockConfirmed_ = true;
        return;
    }
    if (lockConfirmed_)
        ports_.log.systemLog(kLockEndedLine);
    lockConfirmed_ = false;
    setStatus(kLockNotConfirmed, StatusPart::lock);
    scheduleLateLockCheck(generation);
}

void ActionEngine::scheduleLateLockCheck(std::int64_t generation) {
    if (addSeconds(clock_.monotonicNow(), kLateLockCheckInterval.count()) > lockWatchEnd_)
        return;
    main_->postAfter(kLateLockCheckInterval, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (!alive || alive->engine->lockGeneration_ != generation)
            return;
        ActionEngine& engine = *alive->engine;
        if (!engine.isScreenLocked()) {
            engine.scheduleLateLockCheck(generation);
            return;
        }
        if (!engine.lockConfirmed_)
            engine.setStatus(kLockConfirmed, StatusPart::lock);
        engine.lockConfirmed_ = true;
        engine.scheduleFinalLockCheck(generation);
    });
}

void ActionEngine::scheduleLockObserverRemoval(std::int64_t generation) {
    main_->postAfter(kObserverRemovalDelay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (alive && alive->engine->lockGeneration_ == generation)
            alive->engine->removeLockObserver();
    });
}

// An attempt counts as accepted when it replied or the lock was already seen; only the final
// check then decides whether "not confirmed" is shown.
void ActionEngine::acceptLockRequest(std::int64_t generation) {
    if (!lockConfirmed_)
        setStatus(kLockRequested, StatusPart::lock);
    scheduleFinalLockCheck(generation);
    scheduleLockObserverRemoval(generation);
}

Async<void> ActionEngine::requestLock() {
    const auto task = co_await currentTask();
    lockGeneration_ += 1;
    const std::int64_t generation = lockGeneration_;
    lockWatchEnd_ = addSeconds(clock_.monotonicNow(), kLateLockWindow.count());

    lockConfirmed_ = isScreenLocked();
    if (lockConfirmed_) {
        setStatus(kAlreadyLocked, StatusPart::lock);
        scheduleLockObserverRemoval(generation);
        co_return;
    }

    startLockObservation(generation);
    for (Seconds delay : {Seconds{0.5}, Seconds{1.5}, Seconds{3.0}})
        scheduleLockCheck(delay, generation);

    auto shortcutToken = makeToken();
    activeCommand_ = shortcutToken;
    if (abandonLockRequest(generation, task))
        co_return;

    const bool needsKeyboard = co_await lockWithShortcut(generation, task, shortcutToken);
    if (needsKeyboard)
        co_await lockWithKeyboard(generation, task, shortcutToken);
}

// A newer request or a cancelled task ends this one; the observer goes soon after.
bool ActionEngine::abandonLockRequest(std::int64_t generation, const TaskProbe& task) {
    if (lockGeneration_ == generation && !task.isCancelled())
        return false;
    scheduleLockObserverRemoval(generation);
    return true;
}

Async<bool> ActionEngine::lockWithShortcut(std::int64_t generation, TaskProbe task,
                                           std::shared_ptr<AutomationCancellation> shortcutToken) {
    // Named, never braced inside co_await: g++ 12 destroys such temporaries twice.
    const AutomationScript lockShortcut =
        renderScript(ShortcutRunIntent{std::string(ActionScripts::lockShortcutName), std::nullopt});
    auto reply = co_await runScript(lockShortcut, kLockShortcutTimeout, shortcutToken,
                                    AutomationPriority::action, DiagnosticBuffer::Lane::lock);
    // Shortcuts Events was not running: start it in the background and try once more.
    if (!reply && shortcutToken->code() == automationNotRunning) {
        co_await launchIfNeeded(std::string(ActionScripts::shortcutsEventsBundleID));
        if (abandonLockRequest(generation, task))
            co_return false;
        reply = co_await runScript(lockShortcut, kLockShortcutTimeout, shortcutToken,
                                   AutomationPriority::action, DiagnosticBuffer::Lane::lock);
    }
    if (abandonLockRequest(generation, task))
        co_return false;

    const bool sessionLocked = isScreenLocked();
    ports_.log.systemLog(fmt::sprintf(kLockResultLine, shortcutToken->code().value_or(0),
                                      lockConfirmed_ ? 1 : 0, sessionLocked ? 1 : 0));
    if (sessionLocked)
        lockConfirmed_ = true;
    if (lockConfirmed_)
        setStatus(kLockConfirmed, StatusPart::lock);

    if (reply || lockConfirmed_) {
        acceptLockRequest(generation);
        co_return false;
    }
    co_return true;
}

Async<void> ActionEngine::lockWithKeyboard(std::int64_t generation, TaskProbe task,
                                           std::shared_ptr<AutomationCancellation> shortcutToken) {
    // Typing the key combination needs Accessibility trust. Without it, a Shortcut that ran
    // without a result reads:
    // clang-format off
    // "Sentrel Lock was not found or did not complete. Keyboard backup is off. Lock manually with Control-Command-Q."
    // clang-format on
    if (!ports_.privacy.accessibilityTrusted()) {
        setStatus(
            shortcutToken->failureMessage("Shortcuts", kShortcutFallback) + kKeyboardBackupOff,
            StatusPart::lock);
        scheduleLockObserverRemoval(generation);
        scheduleLateLockCheck(generation);
        co_return;
    }

    co_await launchIfNeeded(std::string(ActionScripts::systemEventsBundleID));
    if (abandonLockRequest(generation, task))
        co_return;

    auto keyboardToken = makeToken();
    activeCommand_ = keyboardToken;
    const AutomationScript keystroke = renderScript(LockKeystrokeIntent{});
    auto keyboardReply =
        co_await runScript(keystroke, kKeyboardTimeout, keyboardToken, AutomationPriority::action,
                           DiagnosticBuffer::Lane::lock);
    if (abandonLockRequest(generation, task))
        co_return;
    if (keyboardReply || lockConfirmed_) {
        acceptLockRequest(generation);
        co_return;
    }
    setStatus(keyboardToken->failureMessage("System Events", kBothFailed) + kLockManually,
              StatusPart::lock);
    scheduleLockObserverRemoval(generation);
    scheduleLateLockCheck(generation);
}

}  // namespace sentrel
