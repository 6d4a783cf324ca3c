#include "platform/sim/ScriptableDesktop.hpp"

#include <algorithm>
#include <chrono>

#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/CurrentParkSlot.hpp"

namespace sentrel::sim {

// ScriptContext

TimePoint ScriptContext::now() const {
    return desktop_.clock_.now();
}

std::optional<std::int32_t> ScriptContext::await(Seconds latency, Seconds limit) {
    if (latency.count() <= 0)
        return std::nullopt;
    const Seconds wait = std::min(latency, limit);
    const TimePoint due = addSeconds(now(), wait.count());
    CancelHandle marker;
    if (desktop_.timeline_)
        marker = desktop_.timeline_->postAfter(wait, [] {});

    ParkSlot* slot = CurrentParkSlot::get();
    std::optional<std::int32_t>& aborted = aborted_;
    for (;;) {
        if (activeProc_) {
            lock_.unlock();
            const std::int32_t code = activeProc_();
            lock_.lock();
            if (code != 0) {
                aborted = code;
                break;
            }
        }
        if (desktop_.shutDown_) {
            aborted = automationUserCancelled;
            break;
        }
        if (now() >= due)
            break;
        // Time moving, or the caller giving up at this very instant: the runtime calls the
        // active procedure every few milliseconds, so a cancellation takes effect at once.
        const TimePoint seen = now();
        const std::function<bool()> moved = [this, seen] {
            return desktop_.shutDown_ || desktop_.clock_.now() != seen ||
                   (activeProc_ && activeProc_() != 0);
        };
        if (slot)
            slot->wait(lock_, desktop_.changed_, moved);
        else  // a real clock: look again shortly
            desktop_.changed_.wait_for(lock_, std::chrono::milliseconds(5),
                                       [this] { return desktop_.shutDown_; });
    }
    marker.cancel();
    if (aborted)
        return aborted;
    if (latency > limit)
        return automationTimedOut;
    return std::nullopt;
}

std::optional<std::int32_t> ScriptContext::hangUntil(const std::function<bool()>& released) {
    const std::function<bool()> over = [this, &released] {
        return desktop_.shutDown_ || released();
    };
    if (ParkSlot* slot = CurrentParkSlot::get())
        slot->wait(lock_, desktop_.changed_, over);
    else
        desktop_.changed_.wait(lock_, over);
    if (desktop_.shutDown_) {
        aborted_ = automationUserCancelled;
        return aborted_;
    }
    return std::nullopt;
}

// ScriptableApp

ScriptableApp::ScriptableApp(ScriptableDesktop& desktop, std::string bundleID, std::string name)
    : desktop_(desktop), bundleID_(std::move(bundleID)), name_(std::move(name)) {}

std::unique_lock<std::mutex> ScriptableApp::lockDesktop() const {
    return std::unique_lock(desktop_.mutex_);
}

void ScriptableApp::notifyWaiters() const {
    desktop_.changed_.notify_all();
}

void ScriptableApp::setRunning(bool running) {
    auto lock = lockDesktop();
    running_ = running;
}
bool ScriptableApp::isRunning() const {
    auto lock = lockDesktop();
    return running_;
}
void ScriptableApp::setAutomationStatus(std::int32_t status) {
    auto lock = lockDesktop();
    automationStatus_ = status;
}
void ScriptableApp::setForcedError(std::optional<std::int32_t> code) {
    auto lock = lockDesktop();
    forcedError_ = code;
}
void ScriptableApp::setReplyLatency(Seconds latency) {
    auto lock = lockDesktop();
    replyLatency_ = latency;
}
void ScriptableApp::answerNextWith(ScriptOutcome outcome) {
    auto lock = lockDesktop();
    nextOutcomes_.push_back(std::move(outcome));
}
void ScriptableApp::answerNextWithText(std::string reply) {
    answerNextWith(text(std::move(reply)));
}
void ScriptableApp::loseNextReply(std::int32_t code) {
    auto lock = lockDesktop();
    lostReplies_.push_back(code);
}

std::int32_t ScriptableApp::permissionStatus() const {
    if (!running_)
        return automationNotRunning;
    return automationStatus_;
}

ScriptOutcome ScriptableApp::deliver(const AutomationIntent& intent, ScriptContext& context) {
    if (!running_)
        return error(automationNotRunning);
    if (automationStatus_ != 0)
        return error(automationStatus_);
    if (forcedError_)
        return error(*forcedError_);
    if (const auto code = context.await(replyLatency_))
        return error(*code);
    if (!nextOutcomes_.empty()) {
        ScriptOutcome outcome = std::move(nextOutcomes_.front());
        nextOutcomes_.pop_front();
        return outcome;
    }
    ScriptOutcome outcome = answer(intent, context);
    if (context.aborted())
        return error(*context.aborted());
    if (!lostReplies_.empty()) {
        const std::int32_t code = lostReplies_.front();
        lostReplies_.pop_front();
        return error(code);
    }
    return outcome;
}

ScriptOutcome ScriptableApp::text(std::string reply) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::text;
    outcome.text = std::move(reply);
    return outcome;
}

ScriptOutcome ScriptableApp::error(std::int32_t code) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::error;
    outcome.number = code;
    return outcome;
}

// ScriptableDesktop

ScriptableDesktop::ScriptableDesktop(const Clock& clock, std::shared_ptr<Executor> timeline)
    : clock_(clock), timeline_(std::move(timeline)) {}

ScriptableDesktop::~ScriptableDesktop() {
    shutdown();
}

std::string ScriptableDesktop::frontmostApplicationBundleID() const {
    std::lock_guard guard(mutex_);
    return frontmost_;
}

std::vector<std::string> ScriptableDesktop::runningApplicationBundleIDs() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> running;
    for (const auto& app : apps_) {
        if (app->running_)
            running.push_back(app->bundleID());
    }
    running.insert(running.end(), otherRunning_.begin(), otherRunning_.end());
    return running;
}

void ScriptableDesktop::openApplication(
    const std::string& bundleID, bool activates,
    std::function<void(std::optional<std::string>)> completion) {
    std::optional<std::string> failure;
    {
        std::lock_guard guard(mutex_);
        opens_.push_back(OpenRecord{bundleID, activates});
        if (ScriptableApp* app = findByBundleID(bundleID))
            app->running_ = true;
        else
            failure = "The application " + bundleID + " could not be found.";
    }
    if (!completion)
        return;
    if (timeline_)
        timeline_->post([completion = std::move(completion), failure] { completion(failure); });
    else
        completion(failure);
}

bool ScriptableDesktop::isAvailable() {
    std::lock_guard guard(mutex_);
    return scriptingAvailable_;
}

ScriptOutcome ScriptableDesktop::execute(const ScriptRun& run, ActiveProc activeProc) {
    std::unique_lock lock(mutex_);
    ScriptRecord record;
    record.start = clock_.now();
    record.timeout = run.timeout;
    record.body = run.source;
    record.intent = run.intent;
    ScriptableApp* app = record.intent ? findByName(intentApplication(*record.intent)) : nullptr;
    if (!app) {
        unrecognised_.push_back(run.source);
        record.outcome.kind = ScriptOutcome::Kind::error;
        record.outcome.number = automationSyntaxError;
    } else {
        record.application = app->name();
        // Applications are only ever added, so `app` outlives the unlocked start notice.
        lock.unlock();
        run.notifyStarted();
        lock.lock();
        ScriptContext context(*this, lock, activeProc, record.timeout);
        record.outcome = app->deliver(*record.intent, context);
    }
    record.end = clock_.now();
    records_.push_back(record);
    auto observer = observer_;
    lock.unlock();
    if (observer)
        observer(record);
    return record.outcome;
}

std::int32_t ScriptableDesktop::permission(std::string_view bundleId, bool) {
    std::lock_guard guard(mutex_);
    const ScriptableApp* app = findByBundleID(bundleId);
    return app ? app->permissionStatus() : automationNotRunning;
}

void ScriptableDesktop::setFrontmostApplication(std::string bundleID) {
    std::lock_guard guard(mutex_);
    frontmost_ = std::move(bundleID);
}

void ScriptableDesktop::setOtherRunningApplications(std::vector<std::string> bundleIDs) {
    std::lock_guard guard(mutex_);
    otherRunning_ = std::move(bundleIDs);
}

void ScriptableDesktop::setScriptingAvailable(bool available) {
    std::lock_guard guard(mutex_);
    scriptingAvailable_ = available;
}

void ScriptableDesktop::setScriptObserver(std::function<void(const ScriptRecord&)> observer) {
    std::lock_guard guard(mutex_);
    observer_ = std::move(observer);
}

void ScriptableDesktop::shutdown() {
    {
        std::lock_guard guard(mutex_);
        shutDown_ = true;
    }
    changed_.notify_all();
}

std::vector<ScriptableDesktop::ScriptRecord> ScriptableDesktop::records() const {
    std::lock_guard guard(mutex_);
    return records_;
}

std::vector<std::string> ScriptableDesktop::scriptTexts() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const auto& record : records_)
        texts.push_back(record.body);
    return texts;
}

std::vector<std::string> ScriptableDesktop::unrecognisedScripts() const {
    std::lock_guard guard(mutex_);
    return unrecognised_;
}

std::vector<ScriptableDesktop::OpenRecord> ScriptableDesktop::opens() const {
    std::lock_guard guard(mutex_);
    return opens_;
}

void ScriptableDesktop::clearRecords() {
    std::lock_guard guard(mutex_);
    records_.clear();
}

ScriptableApp* ScriptableDesktop::findByName(std::string_view name) const {
    for (const auto& app : apps_) {
        if (app->name() == name)
            return app.get();
    }
    return nullptr;
}

ScriptableApp* ScriptableDesktop::findByBundleID(std::string_view bundleID) const {
    for (const auto& app : apps_) {
        if (app->bundleID() == bundleID)
            return app.get();
    }
    return nullptr;
}

}  // namespace sentrel::sim
