/*
 * Carries presence's departures, returns and cancels into actions and keeps a one-line status
 * built from per-part messages. handleDeparture bumps the departure generation, cancels older work
 * and starts runDepartureActions. That task takes the screenshot, starts the lock in a task of its
 * own, pauses media, waits for the lock and then runs the departure Shortcut. handleReturn cancels
 * that task and starts runResume, which waits for it to end and for the screen to unlock before
 * resuming. Every awaited step rechecks its generation counter and its task's cancellation, so
 * work a newer call has superseded stops without touching state.
 */
#include "core/actions/ActionEngine.hpp"

#include <algorithm>
#include <utility>

#include "core/actions/AutomationNotifications.hpp"
#include "core/actions/Webhook.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

namespace {

using Lane = DiagnosticBuffer::Lane;

// Written under the screenshot part when captureDepartureScreenshot reports no file: capture
// access refused, a capture error, or the time limit winning the race.
constexpr const char* kScreenshotFailed =
    "Screenshot failed or timed out. Check Screen Recording access and try again.";

}  // namespace

// ports is a struct of references copied by value. lock_ and permissionCheck_ get only the ports
// they use, and their callbacks capture this, which holds because both are members destroyed with
// the engine.
ActionEngine::ActionEngine(MediaPlayback& playback, AutomationRunner& automation,
                           NotificationCenter& notices, std::shared_ptr<Executor> main,
                           const Clock& clock, ActionEnginePorts ports)
    : playback_(playback),
      automation_(automation),
      notices_(notices),
      main_(std::move(main)),
      clock_(clock),
      ports_(ports),
      anchor_(std::make_shared<Anchor>(Anchor{this})),
      lock_(automation, {ports.workspace, ports.sessionLock, ports.privacy, ports.log}, main_,
            clock,
            {.status =
                 [this](std::optional<std::string> message) {
                     // The lock sequence writes only its own part, so it never overwrites the
                     // pause or Shortcut messages.
                     setStatus(std::move(message), StatusPart::lock);
                 },
             .command =
                 [this](std::shared_ptr<AutomationCancellation> command) {
                     // The lock sequence's running script becomes the active command, so
                     // departure, return and cancel cut it short the same way as the Shortcut's
                     // token.
                     activeCommand_ = std::move(command);
                 }}),
      permissionCheck_(
          automation, {ports.workspace, ports.privacy, ports.notifier}, main_, clock,
          [this](std::string message) { setStatus(std::move(message), StatusPart::permissions); }) {
    // Both observers hop into a task of their own and never act in place; they live as long as
    // the engine.
    auto observe = [this](const char* name) {
        return notices_.addObserver(
            name, main_, [this](const Notification& n) { handleAutomationNotification(n); });
    };
    stallObserver_ = observe(kAutomationStalledNotification);
    recoveryObserver_ = observe(kAutomationRecoveredNotification);
}

ActionEngine::~ActionEngine() {
    // The anchor is reset first, so any applyLaneNotice task still queued finds no engine and
    // returns at once.
    anchor_.reset();
}

void ActionEngine::setSettings(std::weak_ptr<SettingsManager> settings) {
    // A departure task already running keeps the shared_ptr it was given; the new settings count
    // from the next departure.
    settings_ = std::move(settings);
}

// ---- Status line -------------------------------------------------------------------------

std::string_view ActionEngine::statusPartName(StatusPart part) {
    // The names are the keys of actionStatuses_, so each part must map to a distinct name.
    switch (part) {
        case StatusPart::automation:
            return "automation";
        case StatusPart::lock:
            return "lock";
        case StatusPart::pause:
            return "pause";
        case StatusPart::permissions:
            return "permissions";
        case StatusPart::recovery:
            return "recovery";
        case StatusPart::resume:
            return "resume";
        case StatusPart::screenshot:
            return "screenshot";
        case StatusPart::shortcut:
            return "shortcut";
    }
    return "";
}

// A message replaces the part's entry and none removes it; the line is then rebuilt from scratch.
// Example: a screenshot message set before the pause message "Paused." still reads "Paused.
// Screenshot failed…", because kStatusLineOrder puts pause first.
void ActionEngine::setStatus(std::optional<std::string> message, StatusPart part) {
    const std::string key(statusPartName(part));
    if (message)
        actionStatuses_[key] = std::move(*message);
    else
        actionStatuses_.erase(key);
    // With no part left the published line becomes none, not an empty string.
    if (actionStatuses_.empty()) {
        lastActionStatus = std::nullopt;
        return;
    }
    std::string line;
    for (const StatusPart next : kStatusLineOrder) {
        const auto found = actionStatuses_.find(std::string(statusPartName(next)));
        if (found == actionStatuses_.end())
            continue;
        if (!line.empty())
            line += ' ';
        line += found->second;
    }
    lastActionStatus = std::move(line);
}

// With both lanes stalled the text reads:
// clang-format off
// "Shield cannot lock: automation stalled. Watch cannot pause: automation stalled. Wait for recovery or relaunch Sentrel."
// clang-format on
void ActionEngine::refreshStalledStatus() {
    // Rebuilt from stalledLanes_ on every change, so it names only lanes still stalled. The lock
    // lane gets Shield's sentence and every other lane gets Watch's.
    std::string message;
    // Shield's sentence first, then Watch's.
    for (const auto lane : {Lane::lock, Lane::playback, Lane::consent}) {
        if (!stalledLanes_.contains(lane))
            continue;
        if (!message.empty())
            message += ' ';
        message += lane == Lane::lock ? "Shield cannot lock: automation stalled."
                                      : "Watch cannot pause: automation stalled.";
    }
    // With no lane stalled the automation part is removed entirely.
    if (message.empty()) {
        setStatus(std::nullopt, StatusPart::automation);
        return;
    }
    setStatus(message + " Wait for recovery or relaunch Sentrel.", StatusPart::automation);
}

void ActionEngine::handleAutomationNotification(const Notification& notification) {
    // A notice without a known lane counts as the playback lane's.
    const Lane lane =
        DiagnosticBuffer::laneFromRawValue(notification.object).value_or(Lane::playback);
    // Only the stall and recovery names are observed, so any notice that is not a stall counts as
    // a recovery.
    const bool stalled = notification.name == kAutomationStalledNotification;
    // The task gets the weak anchor, not this, so a notice whose task runs after the engine is
    // gone does nothing.
    Task<void>::start(main_, applyLaneNotice(anchor_, lane, stalled));
}

Async<void> ActionEngine::applyLaneNotice(std::weak_ptr<Anchor> anchor, Lane lane, bool stalled) {
    // Locking succeeds only while the engine lives, since its destructor resets the one owning
    // pointer.
    auto alive = anchor.lock();
    if (!alive)
        co_return;
    if (stalled)
        alive->engine->laneStalled(lane);
    else
        alive->engine->laneRecovered(lane);
}

void ActionEngine::laneStalled(Lane lane) {
    // A lane that stalls twice is still one set entry, so its sentence never repeats.
    stalledLanes_.insert(lane);
    refreshStalledStatus();
}

void ActionEngine::laneRecovered(Lane lane) {
    stalledLanes_.erase(lane);
    refreshStalledStatus();
    // Every lane other than lock is named Watch here. The message stays under recovery until it is
    // replaced or a departure clears all parts.
    setStatus(std::string(lane == Lane::lock ? "Shield" : "Watch") +
                  " automation recovered. Test while present before relying on it.",
              StatusPart::recovery);
}

// ---- Departure ---------------------------------------------------------------------------

std::function<void()> ActionEngine::departureCallback(std::weak_ptr<ActionEngine> engine) {
    // Only the weak pointer is captured, so the callback may outlive the engine; once the engine
    // is gone it does nothing.
    return [engine = std::move(engine)] {
        if (auto alive = engine.lock())
            alive->handleDeparture();
    };
}

void ActionEngine::handleDeparture() {
    // Both stop before the settings check, so even a departure that takes no action ends a running
    // permission check and lock observation.
    permissionCheck_.stop();
    lock_.stop();

    auto settings = settings_.lock();
    if (!settings)
        return;
    // With detection off or outside active hours, older departure work, the resume and paused
    // media are left as they were.
    if (!settings->detectionEnabled.get() || !settings->isWithinActiveHours())
        return;

    // The bump makes every step of an older departure task see itself stale. The resume is also
    // superseded and playback_ is reset, so the new departure starts from nothing paused.
    departureGeneration_ += 1;
    departureTask_.cancel();
    if (activeCommand_)
        activeCommand_->cancel();
    resumeGeneration_ += 1;
    resumeTask_.cancel();
    resumeTask_ = Task<void>{};
    playback_.reset();
    const std::int64_t generation = departureGeneration_;

    const std::string front = ports_.workspace.frontmostApplicationBundleID();
    bool watch = settings->watchModeEnabled.get();
    bool shield = settings->shieldModeEnabled.get();
    const AppRules& rules = settings->appRules.get();
    // The front application's rule overrides the global switches: watchMode means Watch only,
    // shieldMode means Shield only, both means both. disabled ends here with no actions, although
    // older work was already cancelled above.
    if (auto rule = rules.find(front); rule != rules.end()) {
        switch (rule->second) {
            case AppRuleMode::watchMode:
                watch = true;
                shield = false;
                break;
            case AppRuleMode::shieldMode:
                watch = false;
                shield = true;
                break;
            case AppRuleMode::both:
                watch = true;
                shield = true;
                break;
            case AppRuleMode::disabled:
                return;
        }
    }
    if (!watch && !shield)
        return;

    // Every old message goes before the new work reports. The stalled text is then put back,
    // because lanes that are still stalled still hold.
    actionStatuses_.clear();
    refreshStalledStatus();

    departureTask_ =
        Task<void>::start(main_, runDepartureActions(settings, generation, shield, watch, front));

    // The task's first step runs on a later turn, so the webhook is always handed to the HTTP
    // client before the first departure action starts.
    if (settings->webhookEnabled.get() &&
        isValidWebhookURL(webhook::trimmed(settings->webhookURL.get()))) {
        // The mode reflects the app rule. Example: global Shield on, with a rule of watchMode,
        // sends "watchMode".
        const char* mode = watch && shield ? "both" : (watch ? "watchMode" : "shieldMode");
        sendWebhook(settings->webhookURL.get(), mode);
    }
}

// current() compares against the generation handleDeparture captured, so a later departure, return
// or cancel stops this task at its next check.
Async<void> ActionEngine::runDepartureActions(std::shared_ptr<SettingsManager> settings,
                                              std::int64_t generation, bool shield, bool watch,
                                              std::string frontBundleID) {
    const auto task = co_await currentTask();
    auto current = [this, generation] { return departureGeneration_ == generation; };

    if (settings->screenshotOnDeparture.get()) {
        // The screenshot is awaited before anything else, so the lock and the pause wait for it,
        // at most the capture time limit.
        const bool written = co_await captureDepartureScreenshot();
        if (!current())
            co_return;
        // A failed screenshot is reported but does not stop the other actions.
        if (!written)
            setStatus(kScreenshotFailed, StatusPart::screenshot);
    }
    if (!current())
        co_return;

    // The lock runs in a task of its own, beside the pause: both are scripts on different
    // automation lanes. It is not a child of this task, so cancelling this task leaves it be.
    Task<void> lockTask;
    // A default Task stays invalid when Shield is off, which the wait below checks.
    if (shield)
        lockTask = Task<void>::start(main_, runLockTask(generation));

    if (watch) {
        if (!current() || task.isCancelled())
            co_return;
        // The pause gets the front bundle ID read at departure time; its returned text goes under
        // pause.
        auto text = co_await playback_.pause(frontBundleID);
        if (!current() || task.isCancelled())
            co_return;
        setStatus(std::move(text), StatusPart::pause);
    }
    if (!current() || task.isCancelled())
        co_return;
    // The lock request must finish before the Shortcut step below starts.
    if (lockTask.isValid())
        co_await lockTask.completion();
    if (!current() || task.isCancelled())
        co_return;
    // The departure Shortcut (often one that turns on a Focus) comes after the lock request.
    if (settings->dndShortcutEnabled.get() && !settings->dndShortcutName.get().empty())
        co_await runDNDShortcut(settings->dndShortcutName.get());
}

Async<void> ActionEngine::runLockTask(std::int64_t generation) {
    const auto task = co_await currentTask();
    // Checked once, before the request; after that the lock sequence runs until it ends or
    // lock_.stop() is called.
    if (departureGeneration_ != generation || task.isCancelled())
        co_return;
    co_await lock_.request();
}

void ActionEngine::checkAutomationPermissions() {
    // Results arrive through the status callback given in the constructor; handleDeparture calls
    // permissionCheck_.stop().
    permissionCheck_.start();
}

// ---- Return and resume -------------------------------------------------------------------

void ActionEngine::handleReturn() {
    // The lock is stopped and its message cleared first, so no lock attempt goes on after the
    // return.
    lock_.stop();
    setStatus(std::nullopt, StatusPart::lock);

    departureGeneration_ += 1;
    // A copy of departureTask_ is kept so that runResume waits for this very task to end.
    Task<void> departure = departureTask_;
    departure.cancel();
    if (activeCommand_)
        activeCommand_->cancel();

    resumeGeneration_ += 1;
    const std::int64_t generation = resumeGeneration_;
    // A resume already running is cancelled and its generation superseded; only the newest resume
    // acts.
    resumeTask_.cancel();
    resumeTask_ = Task<void>::start(main_, runResume(departure, generation));
}

Async<void> ActionEngine::runResume(Task<void> departure, std::int64_t generation) {
    const auto task = co_await currentTask();
    auto current = [this, generation] { return resumeGeneration_ == generation; };

    // The cancelled departure ends soon: its scripts in flight were cancelled through their
    // tokens. Resuming before it has ended could resume what it is still pausing.
    if (departure.isValid())
        co_await departure.completion();

    // Media resumed behind a locked screen would play to an empty room.
    while (isScreenLocked()) {
        // The screen lock is polled once a second; a newer return or cancel ends the wait.
        if (!current() || task.isCancelled())
            co_return;
        co_await sleepFor(Seconds{1.0});
    }

    // Resume is tried while playback_ still holds a pause record, with one second between tries.
    // Example: a player that never resumes gets calls at about 0, 1, 2, 3, 4 and 5 seconds; then
    // retries reaches 6 and the last message stays.
    int retries = 0;
    if (!current() || task.isCancelled())
        co_return;
    for (;;) {
        auto text = co_await playback_.resume();
        if (!current() || task.isCancelled())
            co_return;
        setStatus(std::move(text), StatusPart::resume);
        // With no pause record left, everything paused was resumed and there is nothing to retry.
        if (!playback_.hasPauseRecord())
            co_return;
        co_await sleepFor(Seconds{1.0});
        retries += 1;
        if (retries == 6)
            co_return;
        if (!current() || task.isCancelled())
            co_return;
    }
}

// ---- Cancel ------------------------------------------------------------------------------

void ActionEngine::cancelPendingActions(bool keepingPausedMedia) {
    // Departure work always stops. With keepingPausedMedia the resume task and playback_ are left
    // alone, so a resume after system sleep can still bring back what was paused.
    lock_.stop();
    departureGeneration_ += 1;
    departureTask_.cancel();
    if (activeCommand_)
        activeCommand_->cancel();
    if (keepingPausedMedia)
        return;
    resumeGeneration_ += 1;
    resumeTask_.cancel();
    resumeTask_ = Task<void>{};
    playback_.reset();
}

}  // namespace sentrel
