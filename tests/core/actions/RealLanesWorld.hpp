#pragma once

// The action engine with nothing scripted in between: the real automation lanes (threads, queue,
// watchdogs), the real playback controller, and the simulated desktop answering every script in
// virtual time: Music, Spotify, Safari, Google Chrome, Shortcuts Events and System Events, the
// last two locking the simulated session.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationLanes.hpp"
#include "core/actions/EngineFakes.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/MediaApplications.hpp"
#include "platform/sim/MemoryScreenshotFiles.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"
#include "platform/sim/ScriptedScreenCapturer.hpp"
#include "platform/sim/SequentialUuidSource.hpp"
#include "platform/sim/SimShortcutsEvents.hpp"
#include "platform/sim/SimSystemEvents.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::test {

class RealLanesWorld {
public:
    RealLanesWorld() {
        settings = std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
        engine = std::make_shared<ActionEngine>(
            playback, lanes, notices, scheduler.mainShared(), scheduler,
            ActionEnginePorts{desktop, session, privacy, capturer, png, files, http, uuids,
                              notifier, log});
        engine->setSettings(settings);
        http.onSend = [this](const HttpRequest&) { note("webhook"); };
        capturer.onCapture = [this](const sim::ScriptedScreenCapturer::CaptureCall&) {
            note("screenshot");
        };
        lockedNotices = session.observeScreenLocked([this](const ScreenLockedNotice&) {
            std::lock_guard guard(mutex_);
            locks_.push_back(elapsed());
        });
        statusSubscription = engine->lastActionStatus.publisher().dropFirst().sink(
            [this](const std::optional<std::string>& s) { statuses.push_back(s.value_or("")); });
    }

    // Ends all work before the world goes: tasks run to their end (a pair of tasks
    // left waiting on each other would never be freed), hung scripts are let go and the lanes
    // stop once their scripts have returned.
    ~RealLanesWorld() {
        scheduler.main().post([this] {
            settings->detectionEnabled = false;
            engine->handleDeparture();  // stops a permission check
            engine->cancelPendingActions(false);
        });
        session.setDictionary(std::nullopt);
        shortcuts.releaseHungRuns();
        scheduler.advanceBy(Seconds{120.0});
        EXPECT_TRUE(desktop.unrecognisedScripts().empty())
            << "a script the desktop does not know:\n"
            << desktop.unrecognisedScripts().front();
        desktop.shutdown();
        lanes.shutdown();
        scheduler.runUntilIdle();
    }
    RealLanesWorld(const RealLanesWorld&) = delete;
    RealLanesWorld& operator=(const RealLanesWorld&) = delete;

    // ---- Driving ----
    double elapsed() const { return secondsBetween(origin, scheduler.now()); }
    void advanceTo(double seconds) { scheduler.advanceTo(addSeconds(origin, seconds)); }
    // Runs `work` on the main executor at `seconds` after the world was made.
    void at(double seconds, std::function<void()> work) {
        advanceTo(seconds);
        scheduler.main().post(std::move(work));
        scheduler.runUntilIdle();
    }
    void departAt(double seconds) {
        at(seconds, [this] { engine->handleDeparture(); });
    }
    void returnAt(double seconds) {
        at(seconds, [this] { engine->handleReturn(); });
    }

    // Watch and Shield on, Music in front playing `track` from 40 s, the lock Shortcut in place
    // and Shortcuts Events already running.
    void musicWithWatchAndShield(const std::string& track = "4711") {
        settings->watchModeEnabled = true;
        settings->shieldModeEnabled = true;
        desktop.setFrontmostApplication(std::string(ActionScripts::musicBundleID));
        apps.music.play(track, 40.0);
        shortcuts.addShortcut(std::string(ActionScripts::lockShortcutName),
                              sim::SimShortcut::lockScreen());
        shortcuts.setRunning(true);
    }

    // ---- Observing ----
    std::string status() const { return engine->lastActionStatus.get().value_or(""); }
    bool sessionLocked() const { return engine->isScreenLocked(); }
    // Seconds at which the screen locker announced a lock.
    std::vector<double> lockTimes() const {
        std::lock_guard guard(mutex_);
        return locks_;
    }
    // The status lines published, each repeat of the line before left out.
    std::vector<std::string> statusChanges() const {
        std::vector<std::string> changes;
        for (const auto& line : statuses) {
            if (changes.empty() || changes.back() != line)
                changes.push_back(line);
        }
        return changes;
    }
    bool logged(const std::string& systemLogLine) const {
        const auto lines = log.systemLines();
        return std::find(lines.begin(), lines.end(), systemLogLine) != lines.end();
    }
    // Main-thread events ("webhook", "screenshot") in the order they happened, with their time.
    std::vector<std::string> events() const { return events_; }

    // One script the desktop answered, in seconds since the world was made.
    struct Span {
        double start = 0;
        double end = 0;
        std::string application;
        ScriptOutcome outcome;
    };
    // The runs of the scripts whose text (without the time-out block) is `body`, in order.
    std::vector<Span> spans(const std::string& body) const {
        std::vector<Span> out;
        for (const auto& record : desktop.records()) {
            if (record.body == body)
                out.push_back(Span{secondsBetween(origin, record.start),
                                   secondsBetween(origin, record.end), record.application,
                                   record.outcome});
        }
        return out;
    }
    // The runs of every script whose intent is an `Intent`.
    template <class Intent>
    std::vector<Span> spansOf() const {
        std::vector<Span> out;
        for (const auto& record : desktop.records()) {
            if (record.intent && std::holds_alternative<Intent>(*record.intent))
                out.push_back(Span{secondsBetween(origin, record.start),
                                   secondsBetween(origin, record.end), record.application,
                                   record.outcome});
        }
        return out;
    }

    VirtualScheduler scheduler;
    const TimePoint origin{scheduler.now()};
    std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
    sim::SimulatedSessionLock session;
    sim::ScriptedPrivacyAccess privacy;
    sim::ScriptableDesktop desktop{scheduler, scheduler.makeExecutor("desktop")};
    sim::MediaApplications apps = sim::addMediaApplications(desktop);
    sim::SimShortcutsEvents& shortcuts = desktop.add<sim::SimShortcutsEvents>(session);
    sim::SimSystemEvents& systemEvents = desktop.add<sim::SimSystemEvents>(session, privacy);
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    NotificationCenter notices;
    sim::RecordingUserNotifier notifier;
    AutomationLanes lanes{AutomationServices{scheduler, desktop, diagnostics, log, notices,
                                             notifier, scheduler.mainShared(),
                                             scheduler.makeExecutor("background"), scheduler}};
    PlaybackController playback{lanes, desktop, scheduler,
                                [] { return std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); }};
    sim::ScriptedScreenCapturer capturer{platform};
    sim::ScriptedPngEncoder png;
    sim::MemoryScreenshotFiles files;
    sim::RecordingHttpClient http;
    sim::SequentialUuidSource uuids;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<ActionEngine> engine;
    // Every status line published, none as "".
    std::vector<std::string> statuses;

private:
    void note(const std::string& event) {
        events_.push_back(fmt::format("{:.1f} {}", elapsed(), event));
    }

    mutable std::mutex mutex_;
    std::vector<double> locks_;
    std::vector<std::string> events_;
    Subscription lockedNotices;
    Subscription statusSubscription;
};

}  // namespace sentrel::test
