#pragma once

// A whole Watch world in virtual time: a simulated desktop with Music, Spotify, Safari and
// Google Chrome, the automation runner that sends scripts to it from a thread of its own, and
// the playback controller on the main executor.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/actions/PlaybackController.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/DirectScriptRunner.hpp"
#include "platform/sim/MediaApplications.hpp"
#include "platform/sim/ScriptableDesktop.hpp"

namespace sentrel::watchtest {

// The runner under the controller; the one place to change to run these tests through other
// automation lanes.
inline std::unique_ptr<sim::DirectScriptRunner> makeRunner(ScriptHost& host,
                                                           VirtualScheduler& scheduler) {
    return std::make_unique<sim::DirectScriptRunner>(host, scheduler, scheduler);
}

constexpr const char* kFirstUuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* kFirstToken = "sentrel_E621E1F8C36C495A93FC0C247A3E6E5F";
constexpr const char* kSecondToken = "sentrel_0A1B2C3D4E5F4A6B8C7D8E9F0A1B2C3D";

class WatchWorld : public ::testing::Test {
protected:
    using Reply = std::optional<std::string>;

    VirtualScheduler scheduler;
    sim::ScriptableDesktop desktop{scheduler, scheduler.makeExecutor("desktop")};
    sim::MediaApplications apps = sim::addMediaApplications(desktop);
    std::unique_ptr<sim::DirectScriptRunner> runner = makeRunner(desktop, scheduler);
    int uuids = 0;
    PlaybackController controller{
        *runner, desktop, scheduler, [this] {
            return std::string(++uuids == 1 ? kFirstUuid : "0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D");
        }};

    void TearDown() override {
        EXPECT_TRUE(desktop.unrecognisedScripts().empty())
            << "a script the desktop does not know:\n"
            << desktop.unrecognisedScripts().front();
        desktop.shutdown();
        scheduler.runUntilIdle();
    }

    Task<Reply> startPause(std::string bundleID) {
        return Task<Reply>::start(scheduler.mainShared(), controller.pause(std::move(bundleID)));
    }
    Task<Reply> startResume() {
        return Task<Reply>::start(scheduler.mainShared(), controller.resume());
    }
    // Runs the task until it ends, letting virtual time pass as the scripts need.
    Reply finish(const Task<Reply>& task) {
        for (int i = 0; i < 120 && !task.isFinished(); ++i) {
            scheduler.runUntilIdle();
            if (!task.isFinished())
                scheduler.advanceBy(Seconds{0.5});
        }
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? *task.result() : Reply{};
    }
    Reply pause(std::string bundleID) { return finish(startPause(std::move(bundleID))); }
    Reply resume() { return finish(startResume()); }

    // Runs `action` on the main executor right after the next script has been answered and
    // before its caller sees the reply.
    void afterNextScript(std::function<void()> action) {
        auto shared = std::make_shared<std::function<void()>>(std::move(action));
        auto main = scheduler.mainShared();
        auto used = std::make_shared<bool>(false);
        desktop.setScriptObserver(
            [shared, main, used](const sim::ScriptableDesktop::ScriptRecord&) {
                if (std::exchange(*used, true))
                    return;
                main->post([shared] { (*shared)(); });
            });
    }

    std::vector<std::string> scripts() const { return desktop.scriptTexts(); }
};

}  // namespace sentrel::watchtest
