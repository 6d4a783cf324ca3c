#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actions/AutomationIntent.hpp"
#include "core/ports/ScriptHost.hpp"
#include "core/ports/Workspace.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel::sim {

class ScriptableDesktop;

// What a simulated application sees while it answers one script.
class ScriptContext {
public:
    ScriptContext(ScriptableDesktop& desktop, std::unique_lock<std::mutex>& lock,
                  const ScriptHost::ActiveProc& activeProc, int timeout)
        : desktop_(desktop), lock_(lock), activeProc_(activeProc), timeout_(timeout) {}

    TimePoint now() const;
    // The time-out of the script's outer block, in seconds.
    int timeout() const { return timeout_; }
    // One Apple Event that takes `latency` to answer, inside a time-out block of `limit`
    // seconds. Virtual time passes meanwhile (the desktop's lock is released, so the test may
    // change the desktop) and the runtime's active procedure is asked at every step. Gives
    // nothing when the event was answered, automationTimedOut when it took longer than the limit
    // (after the limit), or the active procedure's code when it aborted the script; after an abort,
    // `aborted()` holds that code and the whole script must end with it.
    std::optional<std::int32_t> await(Seconds latency, Seconds limit);
    std::optional<std::int32_t> await(Seconds latency) {
        return await(latency, Seconds{static_cast<double>(timeout_)});
    }
    std::optional<std::int32_t> aborted() const { return aborted_; }
    // An Apple Event that never comes back: its target is wedged, so neither the time-out block
    // nor the active procedure can end the wait. It ends when `released()` holds (read under the
    // desktop's lock; the application wakes waiters with notifyWaiters() after changing it), or
    // with automationUserCancelled when the desktop shuts down.
    std::optional<std::int32_t> hangUntil(const std::function<bool()>& released);

private:
    ScriptableDesktop& desktop_;
    std::unique_lock<std::mutex>& lock_;
    const ScriptHost::ActiveProc& activeProc_;
    int timeout_;
    std::optional<std::int32_t> aborted_;
};

// One simulated scriptable application. The desktop owns it and guards its state with the
// desktop's lock: `answer` runs with that lock held; the application's own controls for tests
// take it themselves. The failure switches here apply to every script sent to the application.
class ScriptableApp {
public:
    ScriptableApp(ScriptableDesktop& desktop, std::string bundleID, std::string name);
    virtual ~ScriptableApp() = default;
    ScriptableApp(const ScriptableApp&) = delete;
    ScriptableApp& operator=(const ScriptableApp&) = delete;

    const std::string& bundleID() const { return bundleID_; }
    // The name scripts address it by ("Music", "Google Chrome").
    const std::string& name() const { return name_; }

    // Answers one of the system's scripts addressed to this application, as it would.
    virtual ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& context) = 0;

    // Failure switches.
    void setRunning(bool running);
    bool isRunning() const;
    // Automation permission: 0 permitted, automationDenied denied, automationNeedsApproval not yet
    // asked; any other status.
    void setAutomationStatus(std::int32_t status);
    // Every script fails with `code` until cleared.
    void setForcedError(std::optional<std::int32_t> code);
    // How long the application takes to answer each script; longer than the script's time-out
    // block gives automationTimedOut.
    void setReplyLatency(Seconds latency);
    // The next script is answered with `outcome` without touching the application (an
    // unreadable reply, a result without text, ...). Queued in order.
    void answerNextWith(ScriptOutcome outcome);
    void answerNextWithText(std::string text);
    // The next script takes effect, but its reply is lost with error `code` (a pause that
    // happened while its Apple Event timed out). Queued in order.
    void loseNextReply(std::int32_t code);

    // Internal to the desktop: applies the switches, then `answer`.
    ScriptOutcome deliver(const AutomationIntent& intent, ScriptContext& context);
    std::int32_t permissionStatus() const;

protected:
    std::unique_lock<std::mutex> lockDesktop() const;
    ScriptableDesktop& desktop() const { return desktop_; }
    // Wakes scripts waiting in this desktop to look at their condition again.
    void notifyWaiters() const;

    static ScriptOutcome text(std::string reply);
    static ScriptOutcome error(std::int32_t code);

private:
    friend class ScriptableDesktop;

    ScriptableDesktop& desktop_;
    std::string bundleID_;
    std::string name_;
    bool running_ = true;
    std::int32_t automationStatus_ = 0;
    std::optional<std::int32_t> forcedError_;
    Seconds replyLatency_{0};
    std::deque<ScriptOutcome> nextOutcomes_;
    std::deque<std::int32_t> lostReplies_;
};

// A simulated desktop of scriptable applications, on the script-host and workspace ports. It
// answers the intent each of the system's scripts carries, as the applications would answer
// the script; time passes on the given clock. Every script is recorded, and a script without an
// intent (or addressed to an application it does not have) is answered with a syntax error and
// kept aside, so that a test can fail loudly.
//
// Waiting on virtual time happens on the calling automation thread through its park slot
// (CurrentParkSlot); `timeline` receives an empty item at each instant a script waits for, so
// that a virtual scheduler stops there.
//
// Another scriptable application joins in two steps: its scripts become intents
// (AutomationIntent, rendered by renderScript), and a ScriptableApp answering them is added
// with add<>() under the name the scripts address (SimShortcutsEvents and SimSystemEvents are added
// that way).
class ScriptableDesktop final : public ScriptHost, public Workspace {
public:
    struct OpenRecord {
        std::string bundleID;
        bool activates = false;
    };
    struct ScriptRecord {
        TimePoint start;
        TimePoint end;
        int timeout = 0;
        std::string body;  // the caller's text, without the time-out block
        std::optional<AutomationIntent> intent;
        std::string application;
        ScriptOutcome outcome;
    };

    explicit ScriptableDesktop(const Clock& clock, std::shared_ptr<Executor> timeline = nullptr);
    ~ScriptableDesktop() override;

    // Adds an application; the desktop owns it for its life.
    template <class App, class... Args>
    App& add(Args&&... args) {
        auto app = std::make_unique<App>(*this, std::forward<Args>(args)...);
        App& ref = *app;
        std::lock_guard guard(mutex_);
        apps_.push_back(std::move(app));
        return ref;
    }

    // Workspace
    std::string frontmostApplicationBundleID() const override;
    std::vector<std::string> runningApplicationBundleIDs() const override;
    void openApplication(const std::string& bundleID, bool activates,
                         std::function<void(std::optional<std::string>)> completion) override;

    // ScriptHost
    bool isAvailable() override;
    ScriptOutcome execute(const ScriptRun& run, ActiveProc activeProc) override;
    std::int32_t permission(std::string_view bundleId, bool ask) override;

    // Controls for tests.
    void setFrontmostApplication(std::string bundleID);
    // Running applications that are not scriptable here, listed after the known ones.
    void setOtherRunningApplications(std::vector<std::string> bundleIDs);
    void setScriptingAvailable(bool available);
    // Called on the automation thread after each script, without the desktop's lock.
    void setScriptObserver(std::function<void(const ScriptRecord&)> observer);
    // Ends every wait at once (scripts then fail with automationUserCancelled); for tear-down.
    void shutdown();

    std::vector<ScriptRecord> records() const;
    std::vector<std::string> scriptTexts() const;
    std::vector<std::string> unrecognisedScripts() const;
    // Every openApplication call, in order.
    std::vector<OpenRecord> opens() const;
    void clearRecords();

    const Clock& clock() const { return clock_; }

private:
    friend class ScriptContext;
    friend class ScriptableApp;

    ScriptableApp* findByName(std::string_view name) const;
    ScriptableApp* findByBundleID(std::string_view bundleID) const;

    const Clock& clock_;
    std::shared_ptr<Executor> timeline_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<ScriptableApp>> apps_;
    std::string frontmost_;
    std::vector<std::string> otherRunning_;
    bool scriptingAvailable_ = true;
    bool shutDown_ = false;
    std::function<void(const ScriptRecord&)> observer_;
    std::vector<ScriptRecord> records_;
    std::vector<std::string> unrecognised_;
    std::vector<OpenRecord> opens_;
};

}  // namespace sentrel::sim
