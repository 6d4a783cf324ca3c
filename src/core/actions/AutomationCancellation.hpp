#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/Clock.hpp"
#include "core/settings/DiagnosticBuffer.hpp"

namespace sentrel {

// The cancellation and result token one caller shares with the automation worker for a script
// (or a short series of attempts). Every field is guarded by the token's own lock.
class AutomationCancellation {
public:
    explicit AutomationCancellation(const Clock& clock) : clock_(clock) {}

    void cancel() {
        std::lock_guard guard(lock_);
        canceled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard guard(lock_);
        return canceled_;
    }
    std::optional<std::int32_t> code() const {
        std::lock_guard guard(lock_);
        return code_;
    }
    // A new code drops the detail of the one before.
    void setCode(std::optional<std::int32_t> code) {
        std::lock_guard guard(lock_);
        code_ = code;
        detail_.clear();
    }
    // What the script runtime said about the failure of the current code, in its own words (for
    // example which Shortcut failed and how); empty when it said nothing.
    std::string detail() const {
        std::lock_guard guard(lock_);
        return detail_;
    }
    void setDetail(std::string detail) {
        std::lock_guard guard(lock_);
        detail_ = std::move(detail);
    }
    DiagnosticBuffer::Lane stalledLane() const {
        std::lock_guard guard(lock_);
        return stalledLane_;
    }
    void setStalledLane(DiagnosticBuffer::Lane lane) {
        std::lock_guard guard(lock_);
        stalledLane_ = lane;
    }
    // The deadline is a monotonic reading (Clock::monotonicNow()).
    std::optional<TimePoint> deadline() const {
        std::lock_guard guard(lock_);
        return deadline_;
    }
    void setDeadline(std::optional<TimePoint> deadline) {
        std::lock_guard guard(lock_);
        deadline_ = deadline;
    }

    // automationUserCancelled when cancelled, else automationTimedOut once the deadline is reached,
    // else none.
    std::optional<std::int32_t> abortCode() const {
        std::lock_guard guard(lock_);
        if (canceled_)
            return automationUserCancelled;
        if (deadline_ && clock_.monotonicNow() >= *deadline_)
            return automationTimedOut;
        return std::nullopt;
    }

    // The user-facing sentence for the last failure: the stalled-lane sentence for
    // automationLaneStalled, the failure table for other codes followed by the runtime's detail
    // when it gave one, and `fallback` when there is no code.
    std::string failureMessage(const std::string& action, const std::string& fallback) const;

private:
    const Clock& clock_;
    mutable std::mutex lock_;
    bool canceled_ = false;
    std::optional<std::int32_t> code_;
    std::string detail_;
    DiagnosticBuffer::Lane stalledLane_ = DiagnosticBuffer::Lane::playback;
    std::optional<TimePoint> deadline_;
};

// The sentence for an automation failure code, led by the app word that names what failed.
std::string automationFailureMessage(const std::string& app, std::int32_t code);

}  // namespace sentrel
