#include <fmt/printf.h>

#include <utility>

#include "core/actions/ScreenLockSequence.hpp"

#include "core/actions/ActionScripts.hpp"
#include "core/actions/BackgroundLaunch.hpp"
#include "core/ports/AutomationCodes.hpp"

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

ScreenLockSequence::ScreenLockSequence(AutomationRunner& automation, Ports ports,
                                       std::shared_ptr<Executor> main, const Clock& clock,
                                       Reports reports)
    : automation_(automation),
      ports_(ports),
      main_(std::move(main)),
      clock_(clock),
      reports_(std::move(reports)),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {}

ScreenLockSequence::~ScreenLockSequence() {
    anchor_.reset();
}

bool ScreenLockSequence::isScreenLocked() const {
    const auto dictionary = ports_.sessionLock.currentSessionDictionary();
    if (!dictionary)
        return false;
    const auto entry = dictionary->find(kSessionScreenIsLockedKey);
    if (entry == dictionary->end())
        return false;
    const bool* locked = std::get_if<bool>(&entry->second);
    return locked != nullptr && *locked;
}

Async<std::optional<std::string>> ScreenLockSequence::runScript(
    const AutomationScript& script, int timeout, std::shared_ptr<AutomationCancellation> token) {
    return automation_.run(script, timeout, std::move(token), AutomationPriority::action,
                           DiagnosticBuffer::Lane::lock);
}

void ScreenLockSequence::stop() {
    generation_ += 1;
    removeObserver();
    confirmed_ = false;
}

void ScreenLockSequence::removeObserver() {
    observer_.cancel();
}

void ScreenLockSequence::startObservation(std::int64_t generation) {
    removeObserver();
    std::weak_ptr<Anchor> anchor = anchor_;
    std::shared_ptr<Executor> main = main_;
    observer_ = ports_.sessionLock.observeScreenLocked(
        [anchor, main, generation](const ScreenLockedNotice& notice) {
            // The same notice from anyone but the session's screen locker is not even a cue.
            if (!notice.fromScreenLocker)
                return;
            main->post([anchor, main, generation] {
                Task<void>::start(main, confirmFromNotice(anchor, generation));
            });
        });
}

// Anyone in the session can post the screen-locked notice, and a forged one would report a lock
// that never happened and skip the keyboard backup. So only the screen locker's own notice counts,
// and even that only prompts a fresh read of the session state, which decides.
Async<void> ScreenLockSequence::confirmFromNotice(std::weak_ptr<Anchor> anchor,
                                                  std::int64_t generation) {
    auto alive = anchor.lock();
    if (!alive)
        co_return;
    alive->sequence->confirmIfLocked(generation);
}

void ScreenLockSequence::confirmIfLocked(std::int64_t generation) {
    if (generation_ != generation || !isScreenLocked())
        return;
    confirmed_ = true;
    reports_.status(kLockConfirmed);
}

void ScreenLockSequence::scheduleCheck(Seconds delay, std::int64_t generation) {
    main_->postAfter(delay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        if (auto alive = anchor.lock())
            alive->sequence->confirmIfLocked(generation);
    });
}

void ScreenLockSequence::scheduleFinalCheck(std::int64_t generation) {
    main_->postAfter(kFinalCheckDelay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (alive && alive->sequence->generation_ == generation)
            alive->sequence->finalCheck(generation);
    });
}

void ScreenLockSequence::finalCheck(std::int64_t generation) {
    removeObserver();
    if (isScreenLocked()) {
        if (!confirmed_)
            reports_.status(kLockConfirmed);
        confirmed_ = true;
        return;
    }
    if (confirmed_)
        ports_.log.systemLog(kLockEndedLine);
    confirmed_ = false;
    reports_.status(kLockNotConfirmed);
    scheduleLateCheck(generation);
}

void ScreenLockSequence::scheduleLateCheck(std::int64_t generation) {
    if (addSeconds(clock_.monotonicNow(), kLateLockCheckInterval.count()) > watchEnd_)
        return;
    main_->postAfter(kLateLockCheckInterval, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (!alive || alive->sequence->generation_ != generation)
            return;
        ScreenLockSequence& sequence = *alive->sequence;
        if (!sequence.isScreenLocked()) {
            sequence.scheduleLateCheck(generation);
            return;
        }
        if (!sequence.confirmed_)
            sequence.reports_.status(kLockConfirmed);
        sequence.confirmed_ = true;
        sequence.scheduleFinalCheck(generation);
    });
}

void ScreenLockSequence::scheduleObserverRemoval(std::int64_t generation) {
    main_->postAfter(kObserverRemovalDelay, [anchor = std::weak_ptr<Anchor>(anchor_), generation] {
        auto alive = anchor.lock();
        if (alive && alive->sequence->generation_ == generation)
            alive->sequence->removeObserver();
    });
}

// An attempt counts as accepted when it replied or the lock was already seen; only the final
// check then decides whether "not confirmed" is shown.
void ScreenLockSequence::accept(std::int64_t generation) {
    if (!confirmed_)
        reports_.status(kLockRequested);
    scheduleFinalCheck(generation);
    scheduleObserverRemoval(generation);
}

Async<void> ScreenLockSequence::request() {
    const auto task = co_await currentTask();
    generation_ += 1;
    const std::int64_t generation = generation_;
    watchEnd_ = addSeconds(clock_.monotonicNow(), kLateLockWindow.count());

    confirmed_ = isScreenLocked();
    if (confirmed_) {
        reports_.status(kAlreadyLocked);
        scheduleObserverRemoval(generation);
        co_return;
    }

    startObservation(generation);
    for (Seconds delay : {Seconds{0.5}, Seconds{1.5}, Seconds{3.0}})
        scheduleCheck(delay, generation);

    auto shortcutToken = std::make_shared<AutomationCancellation>(clock_);
    reports_.command(shortcutToken);
    if (abandon(generation, task))
        co_return;

    const bool needsKeyboard = co_await lockWithShortcut(generation, task, shortcutToken);
    if (needsKeyboard)
        co_await lockWithKeyboard(generation, task, shortcutToken);
}

// A newer request or a cancelled task ends this one; the observer goes soon after.
bool ScreenLockSequence::abandon(std::int64_t generation, const TaskProbe& task) {
    if (generation_ == generation && !task.isCancelled())
        return false;
    scheduleObserverRemoval(generation);
    return true;
}

Async<bool> ScreenLockSequence::lockWithShortcut(
    std::int64_t generation, TaskProbe task,
    std::shared_ptr<AutomationCancellation> shortcutToken) {
    // Named, never braced inside co_await: g++ 12 destroys such temporaries twice.
    const AutomationScript lockShortcut =
        renderScript(ShortcutRunIntent{std::string(ActionScripts::lockShortcutName), std::nullopt});
    auto reply = co_await runScript(lockShortcut, kLockShortcutTimeout, shortcutToken);
    // Shortcuts Events was not running: start it in the background and try once more.
    if (!reply && shortcutToken->code() == automationNotRunning) {
        co_await launchInBackgroundIfNeeded(ports_.workspace,
                                            std::string(ActionScripts::shortcutsEventsBundleID));
        if (abandon(generation, task))
            co_return false;
        reply = co_await runScript(lockShortcut, kLockShortcutTimeout, shortcutToken);
    }
    if (abandon(generation, task))
        co_return false;

    const bool sessionLocked = isScreenLocked();
    ports_.log.systemLog(fmt::sprintf(kLockResultLine, shortcutToken->code().value_or(0),
                                      confirmed_ ? 1 : 0, sessionLocked ? 1 : 0));
    if (sessionLocked)
        confirmed_ = true;
    if (confirmed_)
        reports_.status(kLockConfirmed);

    if (reply || confirmed_) {
        accept(generation);
        co_return false;
    }
    co_return true;
}

Async<void> ScreenLockSequence::lockWithKeyboard(
    std::int64_t generation, TaskProbe task,
    std::shared_ptr<AutomationCancellation> shortcutToken) {
    // Typing the key combination needs Accessibility trust. Without it, a Shortcut that ran
    // without a result reads:
    // clang-format off
    // "Sentrel Lock was not found or did not complete. Keyboard backup is off. Lock manually with Control-Command-Q."
    // clang-format on
    if (!ports_.privacy.accessibilityTrusted()) {
        reports_.status(shortcutToken->failureMessage("Shortcuts", kShortcutFallback) +
                        kKeyboardBackupOff);
        scheduleObserverRemoval(generation);
        scheduleLateCheck(generation);
        co_return;
    }

    co_await launchInBackgroundIfNeeded(ports_.workspace,
                                        std::string(ActionScripts::systemEventsBundleID));
    if (abandon(generation, task))
        co_return;

    auto keyboardToken = std::make_shared<AutomationCancellation>(clock_);
    reports_.command(keyboardToken);
    const AutomationScript keystroke = renderScript(LockKeystrokeIntent{});
    auto keyboardReply = co_await runScript(keystroke, kKeyboardTimeout, keyboardToken);
    if (abandon(generation, task))
        co_return;
    if (keyboardReply || confirmed_) {
        accept(generation);
        co_return;
    }
    reports_.status(keyboardToken->failureMessage("System Events", kBothFailed) + kLockManually);
    scheduleObserverRemoval(generation);
    scheduleLateCheck(generation);
}

}  // namespace sentrel
