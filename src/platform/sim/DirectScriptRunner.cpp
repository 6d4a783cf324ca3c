#include "platform/sim/DirectScriptRunner.hpp"

#include "core/actions/ScriptExecution.hpp"

#include <algorithm>
#include <coroutine>
#include <functional>

#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/CurrentParkSlot.hpp"

namespace sentrel::sim {

DirectScriptRunner::DirectScriptRunner(ScriptHost& host, const Clock& clock, ThreadParking& parking)
    : host_(host), clock_(clock), slot_(parking.enroll("direct script runner")) {
    thread_ = std::thread([this] { threadMain(); });
}

DirectScriptRunner::~DirectScriptRunner() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Callers still waiting are let go, so that their frames can be freed.
    for (Job& job : jobs_)
        job.done.abandon();
}

namespace {

// Awaits `inner` and calls `submit` once the caller is registered as its waiter: the reply then
// always reaches the caller through its executor's queue, after anything posted there while
// the script ran, never inline.
template <class Inner>
struct SubmitThenWait {
    Inner inner;
    std::function<void()> submit;

    bool await_ready() const { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> caller) {
        const bool suspended = inner.await_suspend(caller);
        submit();
        return suspended;
    }
    auto await_resume() { return inner.await_resume(); }
};

}  // namespace

Async<std::optional<std::string>> DirectScriptRunner::run(
    AutomationScript script, int timeout, std::shared_ptr<AutomationCancellation> cancellation,
    AutomationPriority priority, DiagnosticBuffer::Lane lane) {
    Completion<std::optional<std::string>> done;
    {
        std::lock_guard guard(mutex_);
        submissions_.push_back(Submission{script.text, timeout, priority, lane});
    }
    cancellation->setStalledLane(lane);
    auto submit = [this, &script, timeout, &cancellation, &done] {
        {
            std::lock_guard guard(mutex_);
            if (!refusals_.empty()) {
                cancellation->setCode(refusals_.front());
                refusals_.pop_front();
                done.resolve(std::nullopt);
                return;
            }
            if (cancellation->isCancelled()) {
                done.resolve(std::nullopt);  // no code, as the lanes do
                return;
            }
            jobs_.push_back(Job{std::move(script), std::clamp(timeout, 1, 60), cancellation, done});
        }
        wake_.notify_all();
    };
    // A named awaiter: g++ 12 destroys some braced temporaries inside co_await twice.
    SubmitThenWait<Completion<std::optional<std::string>>::Awaiter> awaiter{
        done.operator co_await(), submit};
    co_return co_await awaiter;
}

void DirectScriptRunner::refuseNext(std::int32_t code) {
    std::lock_guard guard(mutex_);
    refusals_.push_back(code);
}

std::vector<DirectScriptRunner::Submission> DirectScriptRunner::submissions() const {
    std::lock_guard guard(mutex_);
    return submissions_;
}

void DirectScriptRunner::threadMain() {
    CurrentParkSlot::Scope scope(slot_.get());
    const std::function<bool()> ready = [this] { return stopping_ || !jobs_.empty(); };
    std::unique_lock lock(mutex_);
    for (;;) {
        slot_->wait(lock, wake_, ready);
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job.done.resolve(execute(job));
        lock.lock();
    }
}

std::optional<std::string> DirectScriptRunner::execute(const Job& job) {
    AutomationCancellation& token = *job.token;
    token.setDeadline(addSeconds(clock_.monotonicNow(), job.timeout + 1.0));
    auto fail = [&token](std::int32_t code) -> std::optional<std::string> {
        token.setCode(code);
        return std::nullopt;
    };
    if (const auto code = token.abortCode())
        return fail(*code);
    token.setCode(std::nullopt);
    if (!host_.isAvailable())
        return fail(automationRuntimeUnavailable);

    const ScriptRun run{wrapScript(job.script.text, job.timeout), job.script.text, job.timeout,
                        job.script.intent, nullptr};
    const ScriptOutcome outcome =
        host_.execute(run, [token = job.token] { return token->abortCode().value_or(0); });
    std::optional<std::string> reply;
    switch (outcome.kind) {
        case ScriptOutcome::Kind::text:
            reply = outcome.text;
            break;
        case ScriptOutcome::Kind::boolean:
            reply = outcome.boolean ? "true" : "false";
            break;
        case ScriptOutcome::Kind::noText:
            break;  // nothing, and no code: callers use their own fallback
        case ScriptOutcome::Kind::noResult:
            token.setCode(automationUnreadableResult);
            break;
        case ScriptOutcome::Kind::error:
            token.setCode(outcome.number.value_or(automationUnreadableResult));
            // The runtime's own words on the failure, as the automation lane keeps them.
            if (!outcome.text.empty())
                token.setDetail(outcome.text);
            break;
        case ScriptOutcome::Kind::notInstalled:
            token.setCode(outcome.number.value_or(automationUnreadableResult));
            break;
    }
    // A result that arrives after the deadline or a cancellation is discarded.
    if (const auto code = token.abortCode())
        return fail(*code);
    return reply;
}

}  // namespace sentrel::sim
