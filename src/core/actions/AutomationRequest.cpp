#include "core/actions/AutomationRequest.hpp"

#include <utility>

#include "core/ports/AutomationCodes.hpp"

namespace sentrel {

AutomationRequest::AutomationRequest(AutomationScript script,
                                     std::shared_ptr<AutomationCancellation> token_,
                                     AutomationPriority priority_, int timeout_,
                                     Continuation continuation)
    : source(std::move(script.text)),
      intent(std::move(script.intent)),
      token(std::move(token_)),
      priority(priority_),
      timeout(timeout_),
      continuation_(std::move(continuation)) {}

bool AutomationRequest::complete(std::optional<std::string> result) {
    Continuation resume;
    {
        std::lock_guard guard(lock_);
        resume = std::exchange(continuation_, nullptr);
    }
    if (!resume)
        return false;
    resume(std::move(result));
    return true;
}

void AutomationRequest::expire(DiagnosticBuffer& diagnostics, const Clock& clock) {
    Continuation resume;
    {
        std::lock_guard guard(lock_);
        resume = std::exchange(continuation_, nullptr);
        if (!resume)
            return;
        // Request lock, then the token's, then the buffer's: the one order every path keeps.
        setAndRecordCode(*token,
                         token->isCancelled() ? automationUserCancelled : automationTimedOut,
                         diagnostics, clock);
    }
    resume(std::nullopt);
}

bool AutomationRequest::isFinished() const {
    std::lock_guard guard(lock_);
    return !continuation_;
}

void setAndRecordCode(AutomationCancellation& token, std::int32_t code,
                      DiagnosticBuffer& diagnostics, const Clock& clock) {
    token.setCode(code);
    diagnostics.record(code, token.stalledLane(), clock.now());
}

}  // namespace sentrel
