#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationIntent.hpp"
#include "core/actions/AutomationPriority.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/settings/DiagnosticBuffer.hpp"

namespace sentrel {

// One submitted script. Whoever finishes it first (the lane thread, a timer, the submitting
// thread) takes the continuation out under `lock`; only that one resumes the caller.
class AutomationRequest {
public:
    // The one-shot resumption of the waiting caller. It must hand the result over (post it to
    // the caller's executor), never run the caller inline: it is called on lane and timer
    // threads, and right after worker locks are released.
    using Continuation = std::function<void(std::optional<std::string>)>;

    AutomationRequest(AutomationScript script, std::shared_ptr<AutomationCancellation> token,
                      AutomationPriority priority, int timeout, Continuation continuation);
    AutomationRequest(const AutomationRequest&) = delete;
    AutomationRequest& operator=(const AutomationRequest&) = delete;

    // The script text, and what it asks for when it is one of the system's own.
    const std::string source;
    const std::optional<AutomationIntent> intent;
    const std::shared_ptr<AutomationCancellation> token;
    const AutomationPriority priority;
    // Whole seconds, already clamped to 1...60.
    const int timeout;

    // The order of arrival on its worker; written once under the worker's mutex.
    std::uint64_t sequence() const { return sequence_; }

    // Resumes the caller with `result` unless it has been resumed already.
    // Returns whether this call resumed it.
    bool complete(std::optional<std::string> result);

    // The time-out timer: when the caller is still waiting, sets the token's code
    // (automationUserCancelled when cancelled, else automationTimedOut), records it, and resumes
    // the caller with nothing. The script may still be running; its later result is thrown away.
    void expire(DiagnosticBuffer& diagnostics, const Clock& clock);

    // Whether the caller has been resumed.
    bool isFinished() const;

private:
    friend class AutomationWorker;

    mutable std::mutex lock_;
    Continuation continuation_;  // guarded by lock_
    // Guarded by the worker's mutex.
    std::uint64_t sequence_ = 0;
    CancelHandle queueWaitTimer_;
};

// Writes `code` into the token and records it with the token's lane and the current time.
void setAndRecordCode(AutomationCancellation& token, std::int32_t code,
                      DiagnosticBuffer& diagnostics, const Clock& clock);

}  // namespace sentrel
