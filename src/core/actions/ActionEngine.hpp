#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationPermissionCheck.hpp"
#include "core/actions/AutomationRunner.hpp"
#include "core/actions/MediaPlayback.hpp"
#include "core/actions/ScreenLockSequence.hpp"
#include "core/ports/HttpClient.hpp"
#include "core/ports/LogSink.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "core/ports/ScreenCapturer.hpp"
#include "core/ports/ScreenshotFiles.hpp"
#include "core/ports/SessionLock.hpp"
#include "core/ports/UserNotifier.hpp"
#include "core/ports/UuidSource.hpp"
#include "core/ports/Workspace.hpp"
#include "core/presence/PresenceActions.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/Published.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/runtime/Task.hpp"

namespace sentrel {

class SettingsManager;

// The platform facilities the engine reaches. Each must outlive the engine.
struct ActionEnginePorts {
    Workspace& workspace;
    SessionLock& sessionLock;
    PrivacyAccess& privacy;
    ScreenCapturer& screenCapturer;
    PngEncoder& pngEncoder;
    ScreenshotFiles& screenshotFiles;
    HttpClient& http;
    UuidSource& uuids;
    UserNotifier& notifier;
    LogSink& log;
};

// Turns a declared departure into actions (screenshot, screen lock, media pause, departure
// Shortcut, webhook) and a declared return into resumed media, cancels pending work when
// monitoring stops, checks automation permissions on request, and keeps the one-line action
// status that the popover and the preferences show. The lock request (ScreenLockSequence) and the
// permission check (AutomationPermissionCheck) are objects of their own; the engine decides when
// they run and puts what they report on the status line.
//
// The process has one engine: the composition root creates it and hands it to whoever needs it. It
// lives on the main executor: every member is called there, and its waiting work runs in tasks
// bound to that executor. Stale work is recognised by generation counters, not by locks: each step
// after an await checks its counter (and its task's cancellation) before it touches state. Tasks
// refer to the engine directly, so the engine must outlive the work posted to its executor; timed
// callbacks and notice observers hold it weakly.
//
// Presence reaches it without knowing it: the camera manager calls the return and cancel
// handlers through PresenceActions (the composition root, which owns the engine, hands it the
// forwarder EnginePresenceActions), and the departure handler through its `onTrigger`
// callback, which the application's delegate sets to a closure that holds the delegate weakly
// and calls handleDeparture(). departureCallback() builds the same callback for a caller that
// holds the engine in a shared_ptr.
class ActionEngine final : public ObservableObject, public PresenceActions {
public:
    ActionEngine(MediaPlayback& playback, AutomationRunner& automation, NotificationCenter& notices,
                 std::shared_ptr<Executor> main, const Clock& clock, ActionEnginePorts ports);
    ~ActionEngine() override;
    ActionEngine(const ActionEngine&) = delete;
    ActionEngine& operator=(const ActionEngine&) = delete;

    // The status line: every action's message, in kStatusLineOrder; none when there is none.
    Published<std::optional<std::string>> lastActionStatus{std::nullopt, this};

    // Assigned once launching has finished. Held weakly: without settings a departure does
    // nothing beyond stopping a permission check and lock observation.
    void setSettings(std::weak_ptr<SettingsManager> settings);

    // Presence became triggered. Starts the departure work and returns at once.
    void handleDeparture();
    // A face was seen again after a departure. Cancels departure work and starts the resume.
    void handleReturn() override;
    // Monitoring stopped; `keepingPausedMedia` (system sleep) lets a running resume go on and
    // keeps what was paused.
    void cancelPendingActions(bool keepingPausedMedia) override;
    // The camera manager's departure callback: the departure handler of `engine`, held weakly
    // (a callback kept by a long-lived object must not keep its target alive).
    static std::function<void()> departureCallback(std::weak_ptr<ActionEngine> engine);
    // Asks for notification permission, triggers the automation consent prompts, checks the lock
    // Shortcut and the front browser tabs, and reports under "permissions".
    void checkAutomationPermissions();

    // The screenshot folder the files port names, created on every call (a failure
    // is ignored: the location is still returned).
    std::string screenshotsDirectory();
    static std::string screenshotsDirectory(ScreenshotFiles& files);
    // True only for text that parses as an absolute URL with scheme https (any case) and a
    // non-empty host. Text with spaces, control characters or other characters that a URL
    // cannot hold unencoded is refused, so nothing raw reaches a request line.
    static bool isValidWebhookURL(std::string_view text);
    // Posts the departure notice to `url` with `mode` ("both", "watchMode", "shieldMode" or
    // "test"); returns at once. Only a transport failure is reported, to standard output.
    void sendWebhook(const std::string& url, const std::string& mode);
    // The preferences' test: posts the notice with the mode "test" to `url` (trimmed) and tells
    // `done` on the main executor how it ended (none: the server answered; else the transport
    // error). False, with nothing sent and nothing told, for an address that does not pass.
    bool sendTestWebhook(const std::string& url,
                         std::function<void(std::optional<std::string> transportError)> done);
    static bool sendTestWebhook(
        HttpClient& http, LogSink& log, const Clock& clock, std::shared_ptr<Executor> main,
        const std::string& url,
        std::function<void(std::optional<std::string> transportError)> done);
    static void sendWebhook(HttpClient& http, LogSink& log, const Clock& clock,
                            const std::string& url, const std::string& mode);
    // The request `sendWebhook` sends, sent time included.
    static HttpRequest makeWebhookRequest(const std::string& url, const std::string& mode,
                                          TimePoint sentAt);

    // Whether the session reports its screen locked.
    bool isScreenLocked() const { return lock_.isScreenLocked(); }

    // The parts of the action status line; each feature writes its own.
    enum class StatusPart {
        automation,
        lock,
        pause,
        permissions,
        recovery,
        resume,
        screenshot,
        shortcut,
    };
    // The order in which the parts are joined into the line the user reads.
    static constexpr std::array kStatusLineOrder{
        StatusPart::automation, StatusPart::lock,   StatusPart::pause,      StatusPart::permissions,
        StatusPart::recovery,   StatusPart::resume, StatusPart::screenshot, StatusPart::shortcut,
    };
    // A part's name: its key in actionStatuses().
    static std::string_view statusPartName(StatusPart part);

    // Read-only views for the views and for tests.
    const std::map<std::string, std::string>& actionStatuses() const { return actionStatuses_; }
    bool lockConfirmed() const { return lock_.confirmed(); }
    bool isObservingScreenLock() const { return lock_.isObserving(); }
    std::shared_ptr<AutomationCancellation> activeCommand() const { return activeCommand_; }
    std::shared_ptr<AutomationCancellation> permissionCommand() const {
        return permissionCheck_.command();
    }
    const std::set<DiagnosticBuffer::Lane>& stalledLanes() const { return stalledLanes_; }

private:
    // Callbacks that hold the engine weakly lock this anchor: it dies with the engine.
    struct Anchor {
        ActionEngine* engine;
    };

    // Status line
    void setStatus(std::optional<std::string> message, StatusPart part);
    void refreshStalledStatus();
    void handleAutomationNotification(const Notification& notification);
    void laneStalled(DiagnosticBuffer::Lane lane);
    void laneRecovered(DiagnosticBuffer::Lane lane);
    static Async<void> applyLaneNotice(std::weak_ptr<Anchor> anchor, DiagnosticBuffer::Lane lane,
                                       bool stalled);

    // Departure and return
    Async<void> runDepartureActions(std::shared_ptr<SettingsManager> settings,
                                    std::int64_t generation, bool shield, bool watch,
                                    std::string frontBundleID);
    Async<void> runLockTask(std::int64_t generation);
    Async<void> runResume(Task<void> departure, std::int64_t generation);

    // Screenshot, departure Shortcut
    Async<bool> captureDepartureScreenshot();
    Async<bool> captureMainDisplay(std::string file);
    std::string screenshotFileName();
    Async<void> runDNDShortcut(std::string name);

    MediaPlayback& playback_;
    AutomationRunner& automation_;
    NotificationCenter& notices_;
    std::shared_ptr<Executor> main_;
    const Clock& clock_;
    ActionEnginePorts ports_;
    std::shared_ptr<Anchor> anchor_;

    std::weak_ptr<SettingsManager> settings_;
    std::map<std::string, std::string> actionStatuses_;
    ScreenLockSequence lock_;
    AutomationPermissionCheck permissionCheck_;
    std::int64_t departureGeneration_ = 0;
    Task<void> resumeTask_;
    std::int64_t resumeGeneration_ = 0;
    Task<void> departureTask_;
    std::shared_ptr<AutomationCancellation> activeCommand_;
    std::set<DiagnosticBuffer::Lane> stalledLanes_;
    Subscription recoveryObserver_;
    Subscription stallObserver_;
};

}  // namespace sentrel
