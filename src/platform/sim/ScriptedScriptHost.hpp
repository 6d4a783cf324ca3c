#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/ScriptHost.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel {
class VirtualScheduler;
}

namespace sentrel::sim {

// What a simulated script does once it runs: how long it takes and what it gives back.
struct ScriptBehaviour {
    ScriptOutcome outcome;
    // How long the script runs, unless it hangs until the test releases it.
    Seconds delay{0.0};
    bool hangs = false;
    // A script blocked where the runtime never gets to call the active procedure: cancellation
    // and the deadline cannot stop it.
    bool ignoresActiveProc = false;
    // A script that waits longer than the wrapper's "with timeout of t seconds" on an
    // application fails with automationTimedOut at t, as the runtime does; only applies to `delay`.
    bool limitedByWithTimeout = true;

    static ScriptBehaviour text(std::string reply);
    static ScriptBehaviour boolean(bool value);
    static ScriptBehaviour noText();
    static ScriptBehaviour noResult();
    static ScriptBehaviour error(std::int32_t number);
    static ScriptBehaviour errorWithoutNumber();
    static ScriptBehaviour notInstalled(std::int32_t status);

    // Modifiers, e.g. ScriptBehaviour::text("ok").after(Seconds{2}).
    ScriptBehaviour after(Seconds d) &&;
    // Runs until released; the active procedure can still abort it.
    ScriptBehaviour hanging() &&;
    // Runs until released, whatever the active procedure says.
    ScriptBehaviour stuck() &&;
    ScriptBehaviour ignoringActiveProc() &&;
    ScriptBehaviour ignoringWithTimeout() &&;
};

// One script as the runtime received it.
struct ScriptCall {
    std::string wrappedSource;
    // The caller's script without the time-out wrapper (the whole text when there is none).
    std::string source;
    // t of "with timeout of t seconds", when wrapped.
    std::optional<int> withTimeout;
    // The automation lane that sent it; empty off a lane thread.
    std::string lane;
    TimePoint startedAt;
};

struct PermissionCall {
    std::string bundleId;
    bool ask = false;
    std::string lane;
    bool operator==(const PermissionCall&) const = default;
};

// The script runtime and the automation permission check, simulated for tests. Scripts run on
// the calling lane thread and take clock time; while one waits it calls the active procedure at
// every step, as the real runtime does from time to time.
//
// Under virtual time a waiting script parks through its lane's park slot, so the scheduler sees
// the lane as idle; it wakes whenever virtual time moves, when the active procedure would abort
// it, or when the test releases it. Under real time it polls every `pollPeriod`.
class ScriptedScriptHost final : public ScriptHost {
public:
    // Virtual time on `scheduler`; due times are marked on its timeline, so that advancing time
    // stops at the moment a script ends.
    explicit ScriptedScriptHost(VirtualScheduler& scheduler);
    // Real time on `clock`.
    ScriptedScriptHost(const Clock& clock, Seconds pollPeriod);
    ~ScriptedScriptHost() override;

    // ScriptHost
    bool isAvailable() override;
    ScriptOutcome execute(const ScriptRun& run, ActiveProc activeProc) override;
    std::int32_t permission(std::string_view bundleId, bool ask) override;

    // Replies. The newest rule for the caller's exact script wins; else the fallback (error
    // automationNotHandled, "not handled").
    void whenSourceIs(std::string source, ScriptBehaviour behaviour);
    void setFallback(ScriptBehaviour behaviour);

    // The runtime itself.
    void setAvailable(bool available);

    // Permission statuses per bundle identifier; one not set is permitted (0).
    void setPermission(std::string bundleId, std::int32_t status);
    // While held, every "ask" check blocks its lane (the user is looking at a prompt) until
    // answerPrompts().
    void holdPrompts(bool hold);
    // Answers every waiting prompt with the bundle's status as set then.
    void answerPrompts();

    // Ends running scripts that wait: those whose caller text contains `fragment`, or all;
    // with `outcome` instead of their own when given.
    void release(std::string_view fragment, std::optional<ScriptOutcome> outcome = std::nullopt);
    void releaseAll(std::optional<ScriptOutcome> outcome = std::nullopt);
    // Releases everything now and lets every later script and prompt end at once (teardown).
    void shutdown();

    std::vector<ScriptCall> calls() const;
    std::vector<PermissionCall> permissionCalls() const;
    std::size_t runningCount() const;
    std::size_t waitingPromptCount() const;

private:
    struct Rule {
        std::string source;
        ScriptBehaviour behaviour;
    };
    struct Running {
        std::string source;
        bool released = false;
        std::optional<ScriptOutcome> outcome;
    };
    struct Prompt {
        bool answered = false;
    };

    ScriptBehaviour behaviourFor(const ScriptCall& call);
    void markDue(TimePoint due);
    // Waits once: until `ready` holds, or virtual time moves, or one poll period passes.
    void waitStep(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    const Clock& clock_;
    std::shared_ptr<Executor> timeline_;  // virtual time only
    const Seconds pollPeriod_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Rule> rules_;
    ScriptBehaviour fallback_;
    bool available_ = true;
    std::map<std::string, std::int32_t, std::less<>> permissions_;
    bool holdPrompts_ = false;
    bool closed_ = false;
    std::vector<std::shared_ptr<Running>> running_;
    std::vector<std::shared_ptr<Prompt>> prompts_;
    std::vector<ScriptCall> calls_;
    std::vector<PermissionCall> permissionCalls_;
};

}  // namespace sentrel::sim
