// The cost of one script on an idle automation lane, with real executors and threads and a
// simulated script that answers at once: what the lanes add around the script itself.
//   BM_RunOnIdleLane:   a main-bound caller awaits run(...) until it is resumed on main.
//   BM_EnqueueOnIdleLane: a bare submission until the lane thread completes the request.
// Read the median of the repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "core/actions/AutomationLanes.hpp"
#include "core/actions/AutomationWorker.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "core/runtime/Task.hpp"
#include "core/runtime/ThreadParking.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedScriptHost.hpp"

namespace sentrel {
namespace {

class QuietLog final : public LogSink {
public:
    void systemLog(const std::string&) override {}
    void standardOutput(const std::string&) override {}
};

class BenchSystemInfo final : public SystemInfo {
public:
    std::optional<std::string> bundleString(std::string_view) const override {
        return std::nullopt;
    }
    std::string osVersionText() const override { return {}; }
    std::string chipText() const override { return {}; }
};

const std::string kScript = "tell application \"Music\" to player state as text";

struct World {
    World() { host.whenSourceIs(kScript, sim::ScriptBehaviour::text("playing")); }
    ~World() {
        host.shutdown();
        lanes.shutdown();
    }

    AutomationServices services() {
        return AutomationServices{clock,    host, diagnostics, log,    notifications,
                                  notifier, main, background,  parking};
    }

    SystemClock clock;
    std::shared_ptr<ThreadExecutor> background = std::make_shared<ThreadExecutor>("background");
    std::shared_ptr<RunLoopExecutor> main = std::make_shared<RunLoopExecutor>("main");
    PlainThreadParking parking;
    sim::ScriptedScriptHost host{clock, Seconds{0.001}};
    BenchSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    QuietLog log;
    sim::RecordingUserNotifier notifier;
    NotificationCenter notifications;
    AutomationLanes lanes{services()};
};

Async<void> callOnce(AutomationLanes* lanes, const Clock* clock, RunLoopExecutor* main,
                     bool* replied) {
    auto token = std::make_shared<AutomationCancellation>(*clock);
    auto reply = co_await lanes->run(kScript, 5, token, AutomationPriority::action,
                                     DiagnosticBuffer::Lane::playback);
    *replied = reply.has_value();
    main->stop();
}

void BM_RunOnIdleLane(benchmark::State& state) {
    World world;
    world.lanes.worker(DiagnosticBuffer::Lane::playback);  // the lane thread exists already
    bool replied = false;
    for (auto _ : state) {
        auto task = Task<void>::start(
            world.main, callOnce(&world.lanes, &world.clock, world.main.get(), &replied));
        world.main->run();
        if (!replied) {
            state.SkipWithError("the script gave no reply");
            break;
        }
    }
}
BENCHMARK(BM_RunOnIdleLane)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EnqueueOnIdleLane(benchmark::State& state) {
    World world;
    auto& lane = world.lanes.worker(DiagnosticBuffer::Lane::playback);
    std::atomic<int> completed{0};
    int expected = 0;
    for (auto _ : state) {
        lane.enqueue(kScript, 5, std::make_shared<AutomationCancellation>(world.clock),
                     AutomationPriority::action, [&completed](std::optional<std::string>) {
                         completed.fetch_add(1);
                         completed.notify_one();
                     });
        ++expected;
        for (int seen = completed.load(); seen != expected; seen = completed.load())
            completed.wait(seen);
    }
}
BENCHMARK(BM_EnqueueOnIdleLane)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace sentrel

BENCHMARK_MAIN();
