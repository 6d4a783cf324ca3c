#include "platform/linux/script/LinuxScriptHost.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationLanes.hpp"
#include "core/actions/ScriptExecution.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"

namespace sentrel::linux_platform {
namespace {

using Reply = std::optional<std::string>;

// The real lanes with the Linux script host: what every caller of a script sees on Linux.
class LinuxScriptHostTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    LinuxScriptHost host;
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    NotificationCenter notifications;
    sim::RecordingUserNotifier notifier;
    AutomationLanes lanes{AutomationServices{scheduler, host, diagnostics, log, notifications,
                                             notifier, scheduler.mainShared(),
                                             scheduler.makeExecutor("background"), scheduler}};

    ~LinuxScriptHostTest() override {
        lanes.shutdown();
        scheduler.runUntilIdle();
    }

    static Async<Reply> runScript(AutomationLanes* lanes, std::string source,
                                  std::shared_ptr<AutomationCancellation> token) {
        co_return co_await lanes->run(std::move(source), 5, std::move(token),
                                      AutomationPriority::setup, DiagnosticBuffer::Lane::playback);
    }

    Reply run(const std::string& source, const std::shared_ptr<AutomationCancellation>& token) {
        auto task = Task<Reply>::start(scheduler.mainShared(), runScript(&lanes, source, token));
        scheduler.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? *task.result() : Reply{};
    }
};

TEST_F(LinuxScriptHostTest, EveryScriptFailsWithTheRuntimeUnavailableMessage) {
    EXPECT_FALSE(host.isAvailable());
    for (const char* source : {"tell application \"Music\" to pause",
                               "tell application \"Shortcuts Events\" to run shortcut \"x\""}) {
        SCOPED_TRACE(source);
        auto token = std::make_shared<AutomationCancellation>(scheduler);
        EXPECT_EQ(run(source, token), std::nullopt);
        ASSERT_EQ(token->code(), -27011);
        EXPECT_EQ(automationFailureMessage("Player", *token->code()),
                  "Automation is unsupported on this macOS scripting engine. No action was sent.");
    }
    // Even a direct call, which the lanes never make while the runtime is unavailable.
    const auto outcome = host.execute("anything", [] { return 0; });
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.number, -27011);
}

TEST_F(LinuxScriptHostTest, EveryPermissionProbeAnswersNotRunning) {
    for (const auto target : kPermissionProbeTargets) {
        for (const char* mode : {"check", "ask"}) {
            SCOPED_TRACE(std::string(target) + " " + mode);
            auto token = std::make_shared<AutomationCancellation>(scheduler);
            const std::string probe =
                std::string(kPermissionProbePrefix) + mode + "|" + std::string(target);
            EXPECT_EQ(run(probe, token), "-600");
        }
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
