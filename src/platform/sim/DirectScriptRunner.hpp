#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/actions/AutomationRunner.hpp"
#include "core/ports/ScriptHost.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/ThreadParking.hpp"

namespace sentrel::sim {

// A stand-in for the automation lanes: one thread of its own runs each script on the script
// host in arrival order and resumes the caller on the caller's executor. It keeps the lanes'
// contract for a single caller: the script is wrapped in its time-out block, the token's
// deadline (time-out + 1 s) and cancellation abort it through the active procedure, and every
// failure leaves its code on the token. It has no queue limits, priorities or stall watch.
class DirectScriptRunner final : public AutomationRunner {
public:
    struct Submission {
        std::string source;
        int timeout = 0;
        AutomationPriority priority = AutomationPriority::action;
        DiagnosticBuffer::Lane lane = DiagnosticBuffer::Lane::playback;
    };

    DirectScriptRunner(ScriptHost& host, const Clock& clock, ThreadParking& parking);
    ~DirectScriptRunner() override;
    DirectScriptRunner(const DirectScriptRunner&) = delete;
    DirectScriptRunner& operator=(const DirectScriptRunner&) = delete;

    Async<std::optional<std::string>> run(AutomationScript script, int timeout,
                                          std::shared_ptr<AutomationCancellation> cancellation,
                                          AutomationPriority priority,
                                          DiagnosticBuffer::Lane lane) override;

    // The next script is refused without running, its token left with `code`, as a busy
    // (automationLaneBusy) or stalled (automationLaneStalled) lane would.
    void refuseNext(std::int32_t code);
    std::vector<Submission> submissions() const;

private:
    struct Job {
        AutomationScript script;
        int timeout;
        std::shared_ptr<AutomationCancellation> token;
        Completion<std::optional<std::string>> done;
    };

    void threadMain();
    std::optional<std::string> execute(const Job& job);

    ScriptHost& host_;
    const Clock& clock_;
    std::shared_ptr<ParkSlot> slot_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<std::int32_t> refusals_;
    std::vector<Submission> submissions_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sentrel::sim
