#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationNotifications.hpp"
#include "core/actions/AutomationPriority.hpp"
#include "core/actions/AutomationRequest.hpp"
#include "core/ports/LogSink.hpp"
#include "core/ports/ScriptHost.hpp"
#include "core/ports/UserNotifier.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/ThreadParking.hpp"
#include "core/settings/DiagnosticBuffer.hpp"

namespace sentrel {

// What the automation lanes work with. Every reference outlives the lanes.
struct AutomationServices {
    const Clock& clock;
    ScriptHost& scriptHost;
    // The process's one diagnostic buffer, where failures are recorded with their lane.
    DiagnosticBuffer& diagnostics;
    LogSink& log;
    NotificationCenter& notifications;
    UserNotifier& userNotifier;
    // Where the stall and recovery notices are posted.
    std::shared_ptr<Executor> main;
    // The utility timer queue for the queue-wait, time-out and stall timers; never a lane
    // thread nor the main thread.
    std::shared_ptr<Executor> background;
    // How lane threads wait: plain waits in the application, the virtual scheduler in tests.
    ThreadParking& parking;
};

// One automation lane: a dedicated thread with a small priority queue in front of it.
//
// Guarantees to callers: submission never blocks for longer than the worker's mutex; every
// caller is resumed exactly once, with the reply or with nothing (the token's code then says
// why); no caller waits longer than the queue wait plus its time-out plus one second; a script
// that overruns its time-out by `stallGrace` wedges the lane (its queue is failed, new requests
// are refused) until it returns, and the user is told.
//
// Locks, always taken in this order and never held while a script runs:
//   1. `mutex_` with `condition_`: pending_, running_, nextSequence_, wedged_, stopping_, and
//      each request's sequence and queue-wait timer;
//   2. a request's lock: its continuation;
//   3. a token's lock (all token fields), or the diagnostic buffer's lock (always last).
// The worker's mutex is released before a refused request's code is written and before the
// stall handler touches tokens; continuations only post, so no caller code runs under a lock.
class AutomationWorker : public std::enable_shared_from_this<AutomationWorker> {
public:
    // Replaces script execution entirely when set (tests); the lanes leave it empty.
    using InjectedExecute = std::function<std::optional<std::string>(const std::string& source)>;

    static constexpr double kQueueWait = 5.0;
    static constexpr double kStallGrace = 3.0;
    static constexpr std::size_t kMaxPending = 3;
    static constexpr std::size_t kMaxSourceBytes = 262'144;
    static constexpr int kMinTimeout = 1;
    static constexpr int kMaxTimeout = 60;

    struct Options {
        double queueWait = kQueueWait;
        double stallGrace = kStallGrace;
        InjectedExecute injectedExecute;
    };

    // A lane's worker as the system uses it: "playback", "lock" or "consent", with the standard
    // queue wait and stall grace. Its thread starts at once.
    static std::shared_ptr<AutomationWorker> makeLaneWorker(std::string name,
                                                            AutomationServices services);
    static std::shared_ptr<AutomationWorker> create(std::string name, AutomationServices services,
                                                    Options options);

    ~AutomationWorker();
    AutomationWorker(const AutomationWorker&) = delete;
    AutomationWorker& operator=(const AutomationWorker&) = delete;

    // Submission, on the caller's thread. `continuation` resumes the caller exactly once.
    void enqueue(AutomationScript script, int timeout,
                 std::shared_ptr<AutomationCancellation> token, AutomationPriority priority,
                 AutomationRequest::Continuation continuation);

    const std::string& name() const { return name_; }
    DiagnosticBuffer::Lane lane() const { return lane_; }
    // "Sentrel entitled Apple Events " followed by the lane name.
    const std::string& threadName() const { return threadName_; }
    // The operating system's name for the thread: a short form of threadName() that fits the
    // 15 bytes Linux allows.
    std::string osThreadName() const;
    bool hasStallWatchdog() const { return lane_ != DiagnosticBuffer::Lane::consent; }
    double queueWait() const { return options_.queueWait; }
    double stallGrace() const { return options_.stallGrace; }
    const InjectedExecute& injectedExecute() const { return options_.injectedExecute; }
    const AutomationServices& services() const { return services_; }

    bool isWedged() const;
    std::size_t pendingCount() const;

    // The worker whose lane thread is calling, or null on any other thread. Script hosts that
    // wait on their own (simulated scripts) wait through its parkSlot(), so that the scheduler
    // sees the lane thread as parked.
    static AutomationWorker* current();
    ParkSlot& parkSlot() { return *slot_; }

    // Stops the lane: waiting requests are resumed with nothing, the running script's token is
    // cancelled, and the thread is joined once that script has returned. For tests and for the
    // end of the process; a simulated script that ignores cancellation must be released first.
    void shutdown();

private:
    struct Watchdogs {
        CancelHandle timeout;
        CancelHandle stall;
    };
    using RequestPtr = std::shared_ptr<AutomationRequest>;

    AutomationWorker(std::string name, AutomationServices services, Options options);

    void threadMain();
    Watchdogs armWatchdogs(const RequestPtr& request);
    void execute(const RequestPtr& request);
    void expireIfQueued(const RequestPtr& request);
    void handleStall(const RequestPtr& request);
    void announceStall();
    void announceRecovery();
    // Removes waiting requests that are cancelled, past their deadline, or (for an `action`
    // arrival) of priority `resume`; then, for an `action` arrival into a full queue, the
    // oldest one that is not `action`. Under mutex_.
    void purgeLocked(AutomationPriority arrival, std::vector<RequestPtr>& dropped);
    void evictLocked(std::vector<RequestPtr>& dropped);
    void refuse(AutomationRequest& request, std::int32_t code);

    const AutomationServices services_;
    const std::string name_;
    const DiagnosticBuffer::Lane lane_;
    const std::string threadName_;
    const Options options_;

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<RequestPtr> pending_;
    RequestPtr running_;
    std::uint64_t nextSequence_ = 0;
    bool wedged_ = false;
    bool stopping_ = false;

    std::shared_ptr<ParkSlot> slot_;  // dropped by the lane thread when it ends
    std::mutex joinMutex_;
    std::thread thread_;
};

}  // namespace sentrel
