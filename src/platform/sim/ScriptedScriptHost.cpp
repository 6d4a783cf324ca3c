#include "platform/sim/ScriptedScriptHost.hpp"

#include <algorithm>
#include <charconv>

#include "core/actions/AutomationWorker.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel::sim {

namespace {

ScriptOutcome outcomeOf(ScriptOutcome::Kind kind) {
    ScriptOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

ScriptOutcome errorOutcome(std::optional<std::int32_t> number) {
    auto outcome = outcomeOf(ScriptOutcome::Kind::error);
    outcome.number = number;
    return outcome;
}

// Splits "with timeout of t seconds\n" + script + "\nend timeout" into t and the script.
void unwrap(ScriptCall& call) {
    constexpr std::string_view head = "with timeout of ";
    constexpr std::string_view seconds = " seconds\n";
    constexpr std::string_view tail = "\nend timeout";
    std::string_view text = call.wrappedSource;
    call.source = call.wrappedSource;
    if (!text.starts_with(head) || !text.ends_with(tail))
        return;
    text.remove_prefix(head.size());
    int timeout = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), timeout);
    if (error != std::errc{})
        return;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.starts_with(seconds) || text.size() < seconds.size() + tail.size())
        return;
    text.remove_prefix(seconds.size());
    text.remove_suffix(tail.size());
    call.withTimeout = timeout;
    call.source = std::string(text);
}

std::string currentLane() {
    if (const auto* worker = AutomationWorker::current())
        return worker->name();
    return {};
}

}  // namespace

ScriptBehaviour ScriptBehaviour::text(std::string reply) {
    ScriptBehaviour b;
    b.outcome = outcomeOf(ScriptOutcome::Kind::text);
    b.outcome.text = std::move(reply);
    return b;
}

ScriptBehaviour ScriptBehaviour::boolean(bool value) {
    ScriptBehaviour b;
    b.outcome = outcomeOf(ScriptOutcome::Kind::boolean);
    b.outcome.boolean = value;
    return b;
}

ScriptBehaviour ScriptBehaviour::noText() {
    ScriptBehaviour b;
    b.outcome = outcomeOf(ScriptOutcome::Kind::noText);
    return b;
}

ScriptBehaviour ScriptBehaviour::noResult() {
    ScriptBehaviour b;
    b.outcome = outcomeOf(ScriptOutcome::Kind::noResult);
    return b;
}

ScriptBehaviour ScriptBehaviour::error(std::int32_t number) {
    ScriptBehaviour b;
    b.outcome = errorOutcome(number);
    return b;
}

ScriptBehaviour ScriptBehaviour::errorWithoutNumber() {
    ScriptBehaviour b;
    b.outcome = errorOutcome(std::nullopt);
    return b;
}

ScriptBehaviour ScriptBehaviour::notInstalled(std::int32_t status) {
    ScriptBehaviour b;
    b.outcome = outcomeOf(ScriptOutcome::Kind::notInstalled);
    b.outcome.number = status;
    return b;
}

ScriptBehaviour ScriptBehaviour::after(Seconds d) && {
    delay = d;
    return std::move(*this);
}

ScriptBehaviour ScriptBehaviour::hanging() && {
    hangs = true;
    return std::move(*this);
}

ScriptBehaviour ScriptBehaviour::stuck() && {
    hangs = true;
    ignoresActiveProc = true;
    return std::move(*this);
}

ScriptBehaviour ScriptBehaviour::ignoringActiveProc() && {
    ignoresActiveProc = true;
    return std::move(*this);
}

ScriptBehaviour ScriptBehaviour::ignoringWithTimeout() && {
    limitedByWithTimeout = false;
    return std::move(*this);
}

ScriptedScriptHost::ScriptedScriptHost(VirtualScheduler& scheduler)
    : clock_(scheduler),
      timeline_(scheduler.makeExecutor("sim scripts")),
      pollPeriod_(Seconds{0.001}),
      fallback_(ScriptBehaviour::error(automationNotHandled)) {}

ScriptedScriptHost::ScriptedScriptHost(const Clock& clock, Seconds pollPeriod)
    : clock_(clock),
      pollPeriod_(pollPeriod),
      fallback_(ScriptBehaviour::error(automationNotHandled)) {}

ScriptedScriptHost::~ScriptedScriptHost() {
    shutdown();
}

bool ScriptedScriptHost::isAvailable() {
    std::lock_guard lock(mutex_);
    return available_;
}

ScriptOutcome ScriptedScriptHost::execute(const ScriptRun& run, ActiveProc activeProc) {
    // A runtime that runs texts: it reads the text alone, as the platform's runtime would.
    ScriptCall call;
    call.wrappedSource = run.wrappedSource;
    unwrap(call);
    call.lane = currentLane();
    call.startedAt = clock_.now();
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    const ScriptBehaviour behaviour = behaviourFor(call);
    if (behaviour.outcome.kind == ScriptOutcome::Kind::notInstalled)
        return behaviour.outcome;  // never runs without its abort hook
    run.notifyStarted();

    std::optional<TimePoint> finishAt;
    std::optional<TimePoint> appleEventLimit;
    if (!behaviour.hangs) {
        finishAt = addSeconds(call.startedAt, behaviour.delay.count());
        if (behaviour.limitedByWithTimeout && call.withTimeout &&
            behaviour.delay.count() > *call.withTimeout)
            appleEventLimit = addSeconds(call.startedAt, *call.withTimeout);
        markDue(appleEventLimit.value_or(*finishAt));
    }
    const bool honoursActiveProc = !behaviour.ignoresActiveProc && activeProc;

    auto running = std::make_shared<Running>();
    running->source = call.source;
    std::optional<ScriptOutcome> ended;
    std::unique_lock lock(mutex_);
    running_.push_back(running);
    for (;;) {
        if (honoursActiveProc) {
            lock.unlock();
            const std::int32_t code = activeProc();
            lock.lock();
            if (code != 0) {
                ended = errorOutcome(code);
                break;
            }
        }
        if (running->released || closed_) {
            ended = running->outcome;
            break;
        }
        const TimePoint now = clock_.now();
        if (appleEventLimit && now >= *appleEventLimit) {
            ended = errorOutcome(automationTimedOut);
            break;
        }
        if (finishAt && now >= *finishAt)
            break;
        waitStep(lock, [&] {
            return running->released || closed_ || (honoursActiveProc && activeProc() != 0);
        });
    }
    std::erase(running_, running);
    lock.unlock();
    changed_.notify_all();
    if (ended)
        return *ended;
    return behaviour.outcome;
}

std::int32_t ScriptedScriptHost::permission(std::string_view bundleId, bool ask) {
    std::unique_lock lock(mutex_);
    permissionCalls_.push_back(PermissionCall{std::string(bundleId), ask, currentLane()});
    if (ask && holdPrompts_ && !closed_) {
        auto prompt = std::make_shared<Prompt>();
        prompts_.push_back(prompt);
        while (!prompt->answered && !closed_)
            waitStep(lock, [&] { return prompt->answered || closed_; });
        std::erase(prompts_, prompt);
    }
    const auto it = permissions_.find(bundleId);
    return it != permissions_.end() ? it->second : 0;
}

ScriptBehaviour ScriptedScriptHost::behaviourFor(const ScriptCall& call) {
    std::lock_guard lock(mutex_);
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (call.source == rule->source)
            return rule->behaviour;
    }
    return fallback_;
}

void ScriptedScriptHost::markDue(TimePoint due) {
    if (!timeline_)
        return;
    const double wait = secondsBetween(clock_.now(), due);
    if (wait > 0.0)
        timeline_->postAfter(Seconds{wait}, [] {});
}

void ScriptedScriptHost::waitStep(std::unique_lock<std::mutex>& lock,
                                  const std::function<bool()>& ready) {
    auto* worker = AutomationWorker::current();
    if (timeline_ && worker) {
        const TimePoint parkedAt = clock_.now();
        worker->parkSlot().wait(lock, changed_,
                                [&] { return ready() || clock_.now() != parkedAt; });
        return;
    }
    changed_.wait_for(lock, pollPeriod_);
}

void ScriptedScriptHost::whenSourceIs(std::string source, ScriptBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{std::move(source), std::move(behaviour)});
}

void ScriptedScriptHost::setFallback(ScriptBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(behaviour);
}

void ScriptedScriptHost::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void ScriptedScriptHost::setPermission(std::string bundleId, std::int32_t status) {
    std::lock_guard lock(mutex_);
    permissions_[std::move(bundleId)] = status;
}

void ScriptedScriptHost::holdPrompts(bool hold) {
    std::lock_guard lock(mutex_);
    holdPrompts_ = hold;
}

void ScriptedScriptHost::answerPrompts() {
    {
        std::lock_guard lock(mutex_);
        for (auto& prompt : prompts_)
            prompt->answered = true;
    }
    changed_.notify_all();
}

void ScriptedScriptHost::release(std::string_view fragment, std::optional<ScriptOutcome> outcome) {
    {
        std::lock_guard lock(mutex_);
        for (auto& running : running_) {
            if (running->source.find(fragment) == std::string::npos)
                continue;
            running->released = true;
            running->outcome = outcome;
        }
    }
    changed_.notify_all();
}

void ScriptedScriptHost::releaseAll(std::optional<ScriptOutcome> outcome) {
    release("", std::move(outcome));
}

void ScriptedScriptHost::shutdown() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::vector<ScriptCall> ScriptedScriptHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<PermissionCall> ScriptedScriptHost::permissionCalls() const {
    std::lock_guard lock(mutex_);
    return permissionCalls_;
}

std::size_t ScriptedScriptHost::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

std::size_t ScriptedScriptHost::waitingPromptCount() const {
    std::lock_guard lock(mutex_);
    return prompts_.size();
}

}  // namespace sentrel::sim
