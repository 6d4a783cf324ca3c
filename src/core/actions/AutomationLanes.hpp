#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/actions/AutomationRunner.hpp"
#include "core/actions/AutomationWorker.hpp"

namespace sentrel {

// The three automation lanes behind the one entry point for scripts. Each lane's worker and
// thread are created by the first script sent to that lane and kept until shutdown.
class AutomationLanes final : public AutomationRunner {
public:
    explicit AutomationLanes(AutomationServices services);
    ~AutomationLanes() override;
    AutomationLanes(const AutomationLanes&) = delete;
    AutomationLanes& operator=(const AutomationLanes&) = delete;

    // Suspends the calling task until the script's
    // reply or nothing arrives; the resumption is posted to the task's own executor, so no
    // caller code ever runs on a lane or timer thread or under a worker lock.
    Async<std::optional<std::string>> run(AutomationScript script, int timeout,
                                          std::shared_ptr<AutomationCancellation> cancellation,
                                          AutomationPriority priority,
                                          DiagnosticBuffer::Lane lane) override;

    // "ask" permission probes may prompt the user, so they always go to the "consent" lane,
    // which has no stall watchdog; everything else goes to the lane the caller names.
    static DiagnosticBuffer::Lane laneFor(std::string_view source, DiagnosticBuffer::Lane named);

    // The lane's worker, created on first use (once, from any thread).
    AutomationWorker& worker(DiagnosticBuffer::Lane lane);
    bool isStarted(DiagnosticBuffer::Lane lane) const;

    // Stops every started lane (see AutomationWorker::shutdown).
    void shutdown();

private:
    static constexpr std::size_t kLaneCount = 3;

    AutomationServices services_;
    std::array<std::once_flag, kLaneCount> once_;
    std::array<std::shared_ptr<AutomationWorker>, kLaneCount> workers_;
    std::array<std::atomic<bool>, kLaneCount> started_{};
};

}  // namespace sentrel
