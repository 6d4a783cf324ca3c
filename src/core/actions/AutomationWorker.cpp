#include "core/actions/AutomationWorker.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "core/actions/ScriptExecution.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/CurrentParkSlot.hpp"

namespace sentrel {

namespace {

thread_local AutomationWorker* currentWorker = nullptr;

// Sorted by priority, highest first; equal priorities keep arrival order.
bool runsBefore(const std::shared_ptr<AutomationRequest>& a,
                const std::shared_ptr<AutomationRequest>& b) {
    if (a->priority != b->priority)
        return static_cast<int>(a->priority) > static_cast<int>(b->priority);
    return a->sequence() < b->sequence();
}

DiagnosticBuffer::Lane laneNamed(const std::string& name) {
    return DiagnosticBuffer::laneFromRawValue(name).value_or(DiagnosticBuffer::Lane::playback);
}

}  // namespace

// The lane threads are named
//   "Sentrel entitled Apple Events playback"
//   "Sentrel entitled Apple Events lock"
//   "Sentrel entitled Apple Events consent"
AutomationWorker::AutomationWorker(std::string name, AutomationServices services, Options options)
    : services_(std::move(services)),
      name_(std::move(name)),
      lane_(laneNamed(name_)),
      threadName_("Sentrel entitled Apple Events " + name_),
      options_(std::move(options)) {
    // Enrolled before the thread starts, so that virtual time waits for its first park.
    slot_ = services_.parking.enroll(threadName_);
    thread_ = std::thread([this] { threadMain(); });
}

std::shared_ptr<AutomationWorker> AutomationWorker::create(std::string name,
                                                           AutomationServices services,
                                                           Options options) {
    return std::shared_ptr<AutomationWorker>(
        new AutomationWorker(std::move(name), std::move(services), std::move(options)));
}

std::shared_ptr<AutomationWorker> AutomationWorker::makeLaneWorker(std::string name,
                                                                   AutomationServices services) {
    return create(std::move(name), std::move(services), Options{});
}

AutomationWorker::~AutomationWorker() {
    shutdown();
}

std::string AutomationWorker::osThreadName() const {
    return ("AE-" + name_).substr(0, 15);
}

AutomationWorker* AutomationWorker::current() {
    return currentWorker;
}

bool AutomationWorker::isWedged() const {
    std::lock_guard lock(mutex_);
    return wedged_;
}

std::size_t AutomationWorker::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void AutomationWorker::enqueue(AutomationScript script, int timeout,
                               std::shared_ptr<AutomationCancellation> token,
                               AutomationPriority priority,
                               AutomationRequest::Continuation continuation) {
    const int clamped = std::clamp(timeout, kMinTimeout, kMaxTimeout);
    auto request = std::make_shared<AutomationRequest>(std::move(script), std::move(token),
                                                       priority, clamped, std::move(continuation));
    // Oversized or abandoned before it was sent: nothing to report, the caller has its fallback.
    if (request->source.size() > kMaxSourceBytes || request->token->isCancelled()) {
        request->complete(std::nullopt);
        return;
    }
    // Stamped before the worker's mutex is taken, so that any later code names this lane.
    request->token->setStalledLane(lane_);

    std::vector<RequestPtr> dropped;
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        request->complete(std::nullopt);
        return;
    }
    if (wedged_) {
        lock.unlock();
        refuse(*request, automationLaneStalled);
        return;
    }
    request->sequence_ = ++nextSequence_;

    // Preemption: departure actions go first; the active procedure stops the running script at
    // its next check, and its caller gets automationUserCancelled from the abort check or the
    // time-out timer.
    if (priority == AutomationPriority::action && running_ &&
        running_->priority != AutomationPriority::action)
        running_->token->cancel();

    purgeLocked(priority, dropped);
    if (priority == AutomationPriority::action && pending_.size() >= kMaxPending)
        evictLocked(dropped);

    if (pending_.size() >= kMaxPending) {
        lock.unlock();
        for (auto& gone : dropped)
            gone->complete(std::nullopt);
        refuse(*request, automationLaneBusy);
        return;
    }

    pending_.push_back(request);
    std::sort(pending_.begin(), pending_.end(), runsBefore);
    // Scheduled under the mutex so that the lane thread, which takes the request under the same
    // mutex, always finds the timer to cancel.
    request->queueWaitTimer_ = services_.background->postAfter(
        Seconds{options_.queueWait},
        [weakSelf = weak_from_this(), weakRequest = std::weak_ptr<AutomationRequest>(request)] {
            auto self = weakSelf.lock();
            auto waiting = weakRequest.lock();
            if (self && waiting)
                self->expireIfQueued(waiting);
        });
    lock.unlock();
    condition_.notify_all();

    // Dropped callers are resumed after the mutex is released; their continuations only post.
    for (auto& gone : dropped)
        gone->complete(std::nullopt);
}

void AutomationWorker::purgeLocked(AutomationPriority arrival, std::vector<RequestPtr>& dropped) {
    const TimePoint now = services_.clock.monotonicNow();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const auto& waiting = *it;
        const auto deadline = waiting->token->deadline();
        const bool remove = waiting->token->isCancelled() || (deadline && now >= *deadline) ||
                            (arrival == AutomationPriority::action &&
                             waiting->priority == AutomationPriority::resume);
        if (!remove) {
            ++it;
            continue;
        }
        waiting->token->cancel();
        waiting->queueWaitTimer_.cancel();
        dropped.push_back(waiting);
        it = pending_.erase(it);
    }
}

void AutomationWorker::evictLocked(std::vector<RequestPtr>& dropped) {
    auto oldest = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->priority == AutomationPriority::action)
            continue;
        if (oldest == pending_.end() || (*it)->sequence() < (*oldest)->sequence())
            oldest = it;
    }
    if (oldest == pending_.end())
        return;
    (*oldest)->token->cancel();
    (*oldest)->queueWaitTimer_.cancel();
    dropped.push_back(*oldest);
    pending_.erase(oldest);
}

void AutomationWorker::refuse(AutomationRequest& request, std::int32_t code) {
    setAndRecordCode(*request.token, code, services_.diagnostics, services_.clock);
    request.complete(std::nullopt);
}

void AutomationWorker::expireIfQueued(const RequestPtr& request) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(pending_.begin(), pending_.end(), request);
        if (it == pending_.end())
            return;  // running, finished or dropped
        pending_.erase(it);
        // The token's cancelled flag is left alone: the caller did not give up.
        setAndRecordCode(*request->token, automationLaneBusy, services_.diagnostics,
                         services_.clock);
    }
    // Resumed after the mutex is released: a caller that submits again at once to this lane
    // must find the mutex free.
    request->complete(std::nullopt);
}

void AutomationWorker::threadMain() {
    currentWorker = this;
    pthread_setname_np(pthread_self(), osThreadName().c_str());
    // Quality of service (user-initiated) has no counterpart here; the default scheduling serves.

    std::unique_lock lock(mutex_);
    {
        // Code that runs a script on this thread without owning it (a simulated application taking
        // virtual time to answer) waits through this thread's slot.
        CurrentParkSlot::Scope parkScope(slot_.get());
        for (;;) {
            slot_->wait(lock, condition_, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                break;
            RequestPtr request = pending_.front();
            pending_.erase(pending_.begin());
            request->queueWaitTimer_.cancel();
            running_ = request;
            lock.unlock();

            const Watchdogs watchdogs = armWatchdogs(request);
            execute(request);
            // The request is finished now, so its time-out timer could only find it resumed.
            watchdogs.timeout.cancel();

            lock.lock();
            running_.reset();
            const bool wasWedged = std::exchange(wedged_, false);
            watchdogs.stall.cancel();
            if (wasWedged) {
                lock.unlock();
                announceRecovery();
                lock.lock();
            }
        }
    }
    lock.unlock();
    currentWorker = nullptr;
    slot_.reset();  // tells the scheduler that this thread has ended
}

AutomationWorker::Watchdogs AutomationWorker::armWatchdogs(const RequestPtr& request) {
    const double limit = request->timeout + 1.0;
    request->token->setDeadline(addSeconds(services_.clock.monotonicNow(), limit));

    Watchdogs watchdogs;
    const std::weak_ptr<AutomationRequest> weakRequest = request;
    watchdogs.timeout = services_.background->postAfter(
        Seconds{limit},
        [weakRequest, diagnostics = &services_.diagnostics, clock = &services_.clock] {
            if (auto running = weakRequest.lock())
                running->expire(*diagnostics, *clock);
        });
    // Permission prompts wait on the user: the consent lane has a deadline but never stalls.
    if (!hasStallWatchdog())
        return watchdogs;
    watchdogs.stall =
        services_.background->postAfter(Seconds{request->timeout + options_.stallGrace},
                                        [weakSelf = weak_from_this(), weakRequest] {
                                            auto self = weakSelf.lock();
                                            auto stuck = weakRequest.lock();
                                            if (self && stuck)
                                                self->handleStall(stuck);
                                        });
    return watchdogs;
}

void AutomationWorker::execute(const RequestPtr& request) {
    auto& token = *request->token;
    // Cancelled while waiting, or the deadline has already passed: the script is not sent.
    if (const auto code = token.abortCode()) {
        setAndRecordCode(token, *code, services_.diagnostics, services_.clock);
        request->complete(std::nullopt);
        return;
    }
    std::optional<std::string> result = perform(*request, *this);
    // A result that arrives after cancellation or the deadline is thrown away.
    if (const auto code = token.abortCode()) {
        setAndRecordCode(token, *code, services_.diagnostics, services_.clock);
        request->complete(std::nullopt);
        return;
    }
    request->complete(std::move(result));
}

void AutomationWorker::handleStall(const RequestPtr& request) {
    std::vector<RequestPtr> failed;
    {
        std::lock_guard lock(mutex_);
        if (running_ != request)
            return;  // it has finished, or another one runs
        wedged_ = true;
        failed.swap(pending_);
        for (auto& waiting : failed)
            waiting->queueWaitTimer_.cancel();
        // Posted before the mutex is released: the stuck script may return at any moment, and
        // the lane thread can only clear wedged_ and post the recovery after taking the mutex,
        // so main always sees the stall before its recovery.
        services_.main->post([weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock())
                self->announceStall();
        });
    }
    // Overwrites an automationTimedOut the time-out timer may have written; the caller has read
    // that already.
    refuse(*request, automationLaneStalled);
    for (auto& waiting : failed)
        refuse(*waiting, automationLaneStalled);
}

void AutomationWorker::announceStall() {
    services_.notifications.post(kAutomationStalledNotification, name_);
    const char* body = lane_ == DiagnosticBuffer::Lane::lock
                           ? "Shield cannot lock until automation recovers. Lock manually."
                           : "Watch cannot pause until automation recovers. Pause manually.";
    services_.userNotifier.deliverNow(std::string(kAutomationStalledNotification) + "-" + name_,
                                      "Sentrel automation stalled", body);
}

void AutomationWorker::announceRecovery() {
    services_.main->post([center = &services_.notifications, name = name_] {
        center->post(kAutomationRecoveredNotification, name);
    });
}

void AutomationWorker::shutdown() {
    std::vector<RequestPtr> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(pending_);
        for (auto& waiting : dropped)
            waiting->queueWaitTimer_.cancel();
        if (running_)
            running_->token->cancel();
    }
    condition_.notify_all();
    for (auto& gone : dropped)
        gone->complete(std::nullopt);

    std::lock_guard join(joinMutex_);
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

}  // namespace sentrel
