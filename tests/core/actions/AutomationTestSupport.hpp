/*
 * Provides a virtual-time fixture for the automation lanes. One VirtualScheduler acts as the clock
 * and the parking, and it is the source of the main and background executors, while a scripted
 * host answers each script by the behaviour registered for its source. submit starts a caller
 * coroutine on main that awaits lanes.run and fills a shared CallRecord, so a test submits, drives
 * time with settle, advanceTo or the scheduler, then reads the records. Stall and recovery
 * notifications are observed on main and kept in notices with their elapsed time, beside the
 * diagnostics, log and notifier recorders the lanes report to.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/AutomationLanes.hpp"
#include "core/actions/AutomationWorker.hpp"
#include "core/ports/SystemInfo.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/Task.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedScriptHost.hpp"

namespace sentrel::automation_test {

using Lane = DiagnosticBuffer::Lane;
using sim::ScriptBehaviour;

// What one waiting caller saw when it was resumed.
struct CallRecord {
    // Held here so a test can cancel it, read its deadline or pass one token to several requests;
    // submit makes a fresh one when none is given.
    std::shared_ptr<AutomationCancellation> token;
    // A count rather than a flag, so tests can check that a request was completed exactly once and
    // not again later.
    int resumptions = 0;
    std::optional<std::string> reply;
    std::optional<std::int32_t> code;  // the token's code at the moment of resumption
    // Stays -1.0 until the caller is resumed.
    double at = -1.0;                  // seconds since the world's start
    bool resumedOnMain = false;

    bool resumed() const { return resumptions > 0; }
};

// One stall or recovery notification as main received it; the defaulted == lets tests compare
// whole vectors of notices, times included.
struct Notice {
    std::string name;
    std::string object;
    double at;
    bool operator==(const Notice&) const = default;
};

// One test's world in virtual time: the three lanes with their real threads, the simulated
// script host, and every collaborator the lanes report to.
class AutomationWorld : public ::testing::Test {
protected:
    // Observers are registered on the main executor and held by the observers bag, and each notice
    // is stamped with elapsed() when main runs the callback.
    AutomationWorld() {
        for (const char* name :
             {kAutomationStalledNotification, kAutomationRecoveredNotification}) {
            notifications
                .addObserver(name, scheduler.mainShared(),
                             [this](const Notification& n) {
                                 notices.push_back(Notice{n.name, n.object, elapsed()});
                             })
                .store(observers);
        }
    }
    ~AutomationWorld() override {
        host.shutdown();
        lanes.shutdown();
    }

    AutomationServices services() {
        return AutomationServices{
            scheduler,  host,     diagnostics, log, notifications, notifier, scheduler.mainShared(),
            background, scheduler};
    }

    double elapsed() const { return secondsBetween(start, scheduler.now()); }
    // Runs what is due at the current virtual time without moving it; a caller from submit only
    // starts on a later turn of main, so tests settle before checking it.
    void settle() { scheduler.runUntilIdle(); }
    // Moves virtual time to `seconds` after the world's start.
    void advanceTo(double seconds) { scheduler.advanceTo(addSeconds(start, seconds)); }

    std::shared_ptr<AutomationCancellation> newToken() {
        return std::make_shared<AutomationCancellation>(scheduler);
    }

    // A main-bound caller task awaiting run(...). It starts on the next turn of main.
    std::shared_ptr<CallRecord> submit(std::string source, int timeout, AutomationPriority priority,
                                       Lane lane,
                                       std::shared_ptr<AutomationCancellation> token = nullptr) {
        auto record = std::make_shared<CallRecord>();
        // A null token argument gets a fresh token bound to the scheduler's time.
        record->token = token ? std::move(token) : newToken();
        tasks.push_back(
            Task<void>::start(scheduler.mainShared(),
                              caller(this, std::move(source), timeout, priority, lane, record)));
        return record;
    }

    std::vector<std::int32_t> recordedCodes() const {
        std::vector<std::int32_t> codes;
        for (const auto& event : diagnostics.events())
            codes.push_back(event.code);
        return codes;
    }

    std::vector<std::string> scriptsRun() const {
        std::vector<std::string> sources;
        for (const auto& call : host.calls())
            sources.push_back(call.source);
        return sources;
    }

    VirtualScheduler scheduler;
    // Captured right after scheduler is built, before any time passes, which relies on scheduler
    // being declared above it.
    const TimePoint start = scheduler.now();
    std::shared_ptr<Executor> background = scheduler.makeExecutor("background");
    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::RecordingLogSink log;
    sim::RecordingUserNotifier notifier;
    NotificationCenter notifications;
    sim::ScriptedScriptHost host{scheduler};
    // Built from services(), which reads scheduler, host, diagnostics, log, notifications,
    // notifier and background, so it has to stay declared below all of them.
    AutomationLanes lanes{services()};
    std::vector<Notice> notices;
    SubscriptionBag observers;
    std::vector<Task<void>> tasks;

private:
    static Async<void> caller(AutomationWorld* world, std::string source, int timeout,
                              AutomationPriority priority, Lane lane,
                              std::shared_ptr<CallRecord> record) {
        auto reply =
            co_await world->lanes.run(std::move(source), timeout, record->token, priority, lane);
        ++record->resumptions;
        record->reply = std::move(reply);
        // Read at the moment of resumption, since later work on the lane, such as a cancelled
        // script's abort check, may still write to the token.
        record->code = record->token->code();
        record->at = world->elapsed();
        record->resumedOnMain = world->scheduler.main().isCurrent();
    }
};

}  // namespace sentrel::automation_test
