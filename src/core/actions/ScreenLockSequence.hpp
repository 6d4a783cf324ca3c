#pragma once

// Shield: the screen-lock request and its confirmation.
//
// The lock is asked of the user's Shortcut "Sentrel Lock"; when that fails and the process may
// type keys, Control-Command-Q is typed through System Events. Neither path says whether the
// screen really locked, so each request watches for the screen-locked notice, checks the session
// 0.5, 1.5 and 3.0 seconds after it starts, and once more 3 seconds after an accepted attempt.
// Each request owns one lock generation; every callback of an older request does nothing.
//
// A lock is only as good as its last reading: the final check reads the session again even after
// a confirmation, and a lock that ended meanwhile (a locker that crashed or was unlocked right
// after locking) is reported as not confirmed. A request that ends without a standing lock (not
// confirmed, or both attempts failed) keeps reading the session every second until 30 seconds
// after its start, so a locker that answers after the script's time-out, or locks the screen
// long after it answered, still gets its confirmation; each late confirmation has a final check
// of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationRunner.hpp"
#include "core/ports/LogSink.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "core/ports/SessionLock.hpp"
#include "core/ports/Workspace.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/runtime/Task.hpp"

namespace sentrel {

// Lives on the main executor like the action engine that owns it: every member is called there,
// and the request runs in a task bound to that executor. Timed callbacks and notice observers
// hold it weakly; a task running request() refers to it directly, so it must outlive that task.
class ScreenLockSequence final {
public:
    // Where the sequence reports, both called on the main executor.
    struct Reports {
        // The lock's status text; none clears it.
        std::function<void(std::optional<std::string>)> status;
        // Each automation command the request starts, so that a return can cancel it.
        std::function<void(std::shared_ptr<AutomationCancellation>)> command;
    };
    struct Ports {
        Workspace& workspace;
        SessionLock& sessionLock;
        PrivacyAccess& privacy;
        LogSink& log;
    };

    ScreenLockSequence(AutomationRunner& automation, Ports ports, std::shared_ptr<Executor> main,
                       const Clock& clock, Reports reports);
    ~ScreenLockSequence();
    ScreenLockSequence(const ScreenLockSequence&) = delete;
    ScreenLockSequence& operator=(const ScreenLockSequence&) = delete;

    // One lock request: the Shortcut first, then the key combination as a backup. Returns when
    // the attempts have ended; the confirmation checks go on after it.
    Async<void> request();
    // Ends the current request's observation and checks; a lock is no longer confirmed.
    void stop();

    // Whether the session reports its screen locked.
    bool isScreenLocked() const;
    bool confirmed() const { return confirmed_; }
    bool isObserving() const { return observer_.isActive(); }

private:
    // Callbacks that hold the sequence weakly lock this anchor: it dies with the sequence.
    struct Anchor {
        ScreenLockSequence* sequence;
    };

    Async<std::optional<std::string>> runScript(const AutomationScript& script, int timeout,
                                                std::shared_ptr<AutomationCancellation> token);
    bool abandon(std::int64_t generation, const TaskProbe& task);
    // True when the Shortcut neither ran nor was seen locking: the keyboard backup is next.
    Async<bool> lockWithShortcut(std::int64_t generation, TaskProbe task,
                                 std::shared_ptr<AutomationCancellation> shortcutToken);
    Async<void> lockWithKeyboard(std::int64_t generation, TaskProbe task,
                                 std::shared_ptr<AutomationCancellation> shortcutToken);
    void removeObserver();
    void startObservation(std::int64_t generation);
    void scheduleCheck(Seconds delay, std::int64_t generation);
    void scheduleFinalCheck(std::int64_t generation);
    void finalCheck(std::int64_t generation);
    // Reads the session once a second until the request's watch ends; a lock seen is confirmed.
    void scheduleLateCheck(std::int64_t generation);
    void scheduleObserverRemoval(std::int64_t generation);
    void accept(std::int64_t generation);
    void confirmIfLocked(std::int64_t generation);
    static Async<void> confirmFromNotice(std::weak_ptr<Anchor> anchor, std::int64_t generation);

    AutomationRunner& automation_;
    Ports ports_;
    std::shared_ptr<Executor> main_;
    const Clock& clock_;
    Reports reports_;
    std::shared_ptr<Anchor> anchor_;

    Subscription observer_;
    bool confirmed_ = false;
    std::int64_t generation_ = 0;
    TimePoint watchEnd_{};  // the last moment a late lock of this request is looked for
};

}  // namespace sentrel
