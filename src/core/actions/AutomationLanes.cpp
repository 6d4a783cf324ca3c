#include "core/actions/AutomationLanes.hpp"

#include "core/actions/ScriptExecution.hpp"

namespace sentrel {

namespace {
std::size_t indexOf(DiagnosticBuffer::Lane lane) {
    return static_cast<std::size_t>(lane);
}
}  // namespace

AutomationLanes::AutomationLanes(AutomationServices services) : services_(std::move(services)) {}

AutomationLanes::~AutomationLanes() {
    shutdown();
}

DiagnosticBuffer::Lane AutomationLanes::laneFor(std::string_view source,
                                                DiagnosticBuffer::Lane named) {
    if (source.starts_with(kAskPermissionProbePrefix))
        return DiagnosticBuffer::Lane::consent;
    return named;
}

AutomationWorker& AutomationLanes::worker(DiagnosticBuffer::Lane lane) {
    const std::size_t i = indexOf(lane);
    std::call_once(once_[i], [&] {
        workers_[i] = AutomationWorker::makeLaneWorker(
            std::string(DiagnosticBuffer::rawValue(lane)), services_);
        started_[i].store(true);
    });
    return *workers_[i];
}

bool AutomationLanes::isStarted(DiagnosticBuffer::Lane lane) const {
    return started_[indexOf(lane)].load();
}

Async<std::optional<std::string>> AutomationLanes::run(
    AutomationScript script, int timeout, std::shared_ptr<AutomationCancellation> cancellation,
    AutomationPriority priority, DiagnosticBuffer::Lane lane) {
    if (!cancellation)
        cancellation = std::make_shared<AutomationCancellation>(services_.clock);
    Completion<std::optional<std::string>> completion;
    AutomationWorker& target = worker(laneFor(script.text, lane));
    target.enqueue(
        std::move(script), timeout, std::move(cancellation), priority,
        [completion](std::optional<std::string> result) { completion.resolve(std::move(result)); });
    co_return co_await completion;
}

void AutomationLanes::shutdown() {
    for (std::size_t i = 0; i < kLaneCount; ++i) {
        if (started_[i].load())
            workers_[i]->shutdown();
    }
}

}  // namespace sentrel
