// The lock sequence on its own, where it outlives nothing: the engine's tests always let its
// checks run out before the engine goes, so they never see the sequence destroyed while its
// timed checks and its observer of the session are still pending.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/EngineWorld.hpp"
#include "core/actions/ScreenLockSequence.hpp"

namespace sentrel::test {
namespace {

TEST(ScreenLockSequenceTest, ADestroyedSequenceLeavesNoObserverAndNoCheckBehind) {
    EngineWorld w;
    w.workspace.running = {std::string(ActionScripts::shortcutsEventsBundleID)};
    // The Shortcut replies at once and never locks: the request is accepted, and the checks at
    // 1.5 and 3.0 s, the final check and the late watch are all still to come.
    w.runner.on(kLockShortcut, ScriptAnswer::text("", Seconds{0.2}));

    std::vector<std::optional<std::string>> reports;
    auto sequence = std::make_unique<ScreenLockSequence>(
        w.runner, ScreenLockSequence::Ports{w.workspace, w.sessionLock, w.privacy, w.log},
        w.scheduler.mainShared(), w.scheduler,
        ScreenLockSequence::Reports{
            .status = [&reports](std::optional<std::string> s) { reports.push_back(s); },
            .command = [](const std::shared_ptr<AutomationCancellation>&) {}});
    auto request = Task<void>::start(w.scheduler.mainShared(), sequence->request());
    w.advance(1.0);
    ASSERT_TRUE(request.isFinished());
    ASSERT_EQ(reports.back(), "Lock requested. Waiting for macOS confirmation.");
    ASSERT_EQ(w.sessionLock.observerCount(), 1u);

    sequence.reset();
    const auto reportsBefore = reports.size();
    EXPECT_EQ(w.sessionLock.observerCount(), 0u);
    w.sessionLock.lockScreen();  // a locker notice now reaches no one
    w.advance(40.0);
    EXPECT_EQ(reports.size(), reportsBefore);
}

}  // namespace
}  // namespace sentrel::test
