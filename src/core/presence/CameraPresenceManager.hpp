#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/ports/FaceVision.hpp"
#include "core/presence/EnrollmentSession.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/Frame.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "core/presence/PresenceActions.hpp"
#include "core/presence/PresenceState.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Published.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

class SettingsManager;

// The one object that owns the camera, the frame analysis and the presence state: it picks and
// runs a camera, recovers from camera failures, analyses the frames (FrameAnalysis, on the frame
// queue), turns face counts into `presenceState`, announces departure (`onTrigger`) and return
// (the action engine's return handler), and runs the enrollment of a face profile
// (EnrollmentSession).
//
// Threads: commands, published properties and the presence fields belong to the main executor;
// capture-session work runs on the session queue, frames and their analysis on the frame queue;
// the lifecycle generation, `captureEnabled` and the output generations sit under
// `lifecycleLock`, the frame clock under `frameLock`. docs/threading.md lists the owner of every
// field. Late asynchronous work is made harmless by generation counters: work carries the
// generation it was started under and does nothing once that is no longer current.
//
// Always held by a shared_ptr (create()): posted work holds the manager weakly where a late
// arrival must be dropped, strongly where it must still run. It is the video output's delegate
// (the port's SampleBufferDelegate).
class CameraPresenceManager final : public ObservableObject,
                                    public SampleBufferDelegate,
                                    private FrameAnalysisHost,
                                    private EnrollmentHost,
                                    public std::enable_shared_from_this<CameraPresenceManager> {
public:
    struct Dependencies {
        std::shared_ptr<Executor> main;
        // Makes the two serial queues (user-initiated work), by label.
        std::function<std::shared_ptr<Executor>(const std::string& label)> makeSerialExecutor;
        std::shared_ptr<CameraPort> camera;
        const Clock* clock = nullptr;
        // The face detector the frame queue runs its one request per analysed frame on.
        std::shared_ptr<FaceVision> faceVision;
        // The face profile (the application's one instance, made on the main thread): its
        // `enrolledVector` is handed to the frame analysis by every start, and enrollments store
        // their profile in it.
        std::shared_ptr<FaceEnrollmentManager> faceEnrollment;
    };

private:
    // Declared ahead of the published state: the enrollment's three published properties live in
    // `enrollment_` and are bound below as the manager's own.
    const std::shared_ptr<Executor> main_;
    const std::shared_ptr<FaceEnrollmentManager> faceEnrollment_;
    EnrollmentSession enrollment_;

public:
    // The face profile the frame analysis matches against.
    FaceEnrollmentManager& faceProfile() const { return *faceEnrollment_; }
    // The popover's status: the camera's status line, and under it what the face profile's
    // store is busy with (a profile not read yet, a save); nothing when neither has one.
    std::optional<std::string> statusWithFaceProfile() const;

    static constexpr const char* kSessionQueueLabel = "com.tallowmere.sentrel.session";
    static constexpr const char* kVideoQueueLabel = "com.tallowmere.sentrel.camera";

    // User-facing texts.
    static constexpr std::string_view kCameraAccessDeniedText =
        "Camera access denied. Enable Sentrel in System Settings > Privacy & Security > Camera.";
    static constexpr std::string_view kCameraStatusPrefix = "Camera: ";
    static constexpr std::string_view kNoCameraText =
        "No camera is ready. Watch and Shield are paused; retrying camera.";
    static constexpr std::string_view kRetryingSuffix =
        ". Watch and Shield are paused; retrying camera.";
    static constexpr std::string_view kRetriesExhaustedText =
        "Camera unavailable. Automatic retries stopped. Click Retry camera.";
    // Failure reasons, shown before kRetryingSuffix.
    static constexpr std::string_view kReasonInterrupted = "Camera interrupted";
    static constexpr std::string_view kReasonConnectionChanged = "Camera connection changed";
    static constexpr std::string_view kReasonFramesStopped = "Camera frames stopped";
    static constexpr std::string_view kReasonBandwidth =
        "Not enough bandwidth on the camera's connection";

    // Seconds to wait before each automatic retry, indexed by `retryAttempt`; past the end the
    // retries have run out.
    static constexpr double kRetryDelays[] = {1, 2, 5, 15, 30, 30};
    static constexpr double kFailoverDelaySeconds = 0.5;  // a better camera; does not count
    static constexpr double kWatchdogPeriodSeconds = 6.0;
    static constexpr double kFramesStoppedSeconds = 5.5;
    // Frames that keep coming but none of which can be read (every one damaged) fail the
    // capture as stopped frames do, after as long.
    static constexpr double kUnreadableFramesSeconds = kFramesStoppedSeconds;
    // A camera given up to another application (a video call) is taken back no sooner than
    // this after that application closed it: long enough for a call program that failed to get
    // the camera to try again and win.
    static constexpr double kRetakeAfterYieldSeconds = 10.0;

    // Builds the manager, its two queues and session, and registers its four camera observers.
    // Every dependency is required. The application makes one, in its composition root.
    static std::shared_ptr<CameraPresenceManager> create(Dependencies dependencies);
    ~CameraPresenceManager() override;
    CameraPresenceManager(const CameraPresenceManager&) = delete;
    CameraPresenceManager& operator=(const CameraPresenceManager&) = delete;

    // ---- Published state (main thread) ----
    Published<bool> isMonitoring{false, this};
    Published<PresenceState> presenceState{PresenceState::present(), this};
    Published<bool> cameraPermissionDenied{false, this};
    Published<bool> retriesExhausted{false, this};
    Published<std::optional<std::string>> cameraStatus{std::nullopt, this};
    Published<std::optional<std::string>> detectionError{std::nullopt, this};
    // The enrollment's state, kept by its session and published as the manager's.
    Published<std::optional<std::string>>& enrollmentError = enrollment_.enrollmentError;
    Published<bool>& isEnrolling = enrollment_.isEnrolling;
    Published<int>& enrollmentProgress = enrollment_.enrollmentProgress;

    // ---- Wiring (main thread) ----
    // The departure callback; called on the main thread once per declared departure.
    std::function<void()> onTrigger;
    // The settings are held weakly; until given (or once gone) the stated defaults apply.
    void setSettings(std::weak_ptr<SettingsManager> settings);
    void setPresenceActions(std::weak_ptr<PresenceActions> actions);

    // ---- Commands (main thread) ----
    // Starts monitoring when it is wanted (detection on, a mode active, inside the active hours),
    // otherwise stops it. Never sets `isMonitoring`; the first accepted face count does.
    void startMonitoring() override;
    void stopMonitoring(bool keepingPausedMedia) override;
    // The "Retry camera" action: a fresh retry schedule, then a start.
    void retryCamera();
    // Enrollment of a face profile: the camera runs (even when monitoring is not wanted) and
    // frames go to the enrollment instead of the presence judgement until it completes, times
    // out after 20 s or is cancelled.
    void startEnrollment();
    void cancelEnrollment();

    // ---- Presence judgement (main thread) ----
    // What the frame analysis reported, as it reaches the judgement below.
    struct FrameReport {
        enum class Kind { faceCount, frameGap, detectionFailure };
        Kind kind = Kind::faceCount;
        int faceCount = 0;  // for `faceCount`
        std::int64_t generation = 0;
    };
    // Called on the main thread with every report before it is judged, stale ones included:
    // the one view of what the frame queue saw, for diagnostics and tests.
    std::function<void(const FrameReport&)> onFrameReport;

    void evaluatePresence(int faceCount, std::int64_t generation);
    void handleFrameGap(std::int64_t generation);
    // The face-detection failure notice: monitoring pauses and a running absence ends until the
    // next accepted evaluation.
    void applyDetectionFailure(std::int64_t generation);

    // ---- Frame queue ----
    // The video output's delegate: every frame goes to the analysis, which decodes its image
    // only when it analyses it.
    void captureOutput(CaptureOutputId output, const SampleBuffer& sample) override;
    // Asked by the camera on its own thread: frames the analysis would not read are dropped
    // there, before they are copied (the analysis decides; see FrameAnalysis::wantsFrame).
    bool wantsSample(CaptureOutputId output) override;
    // The analysis itself; use it on the frame queue only.
    FrameAnalysis& frameAnalysis() { return frameAnalysis_; }

    // ---- Session queue ----
    void resetRetryStateIfCurrent(std::int64_t generation);

    // The current lifecycle generation (any thread; read under `lifecycleLock`).
    std::int64_t currentLifecycleGeneration() const;

    // Lower is better: built-in wide-angle 0, other non-Continuity 1, Continuity 2; +10 when
    // suspended; +20 for a virtual (software) camera, used only when nothing else is there.
    static int cameraRank(const CameraDevice& camera);

private:
    explicit CameraPresenceManager(Dependencies dependencies);
    void registerObservers();

    template <class F>
    void postWeak(Executor& executor, F work);
    template <class F>
    void postStrong(Executor& executor, F work);
    template <class F>
    void postWeakAfter(Executor& executor, double seconds, F work);

    bool isCurrentGeneration(std::int64_t generation) const;
    void report(const FrameReport& frameReport) const;

    // Permission check (main thread, except the completion of an access request).
    void requestCameraAuthorization(std::int64_t generation);
    void continueAfterAuthorization(bool granted, std::int64_t generation);
    void setCameraPermissionDenied(bool denied);
    void handleCameraAccessDenied(std::int64_t generation);

    // FrameAnalysisHost (frame queue; the first two and postHandleFrameGap also on the camera's
    // thread, for the frames it drops).
    std::optional<std::int64_t> acceptedFrameGeneration(std::uint64_t output) override;
    std::optional<TimePoint> exchangeLastFrameDate(TimePoint now) override;
    void noteFrameReadable(bool readable, TimePoint now) override;
    void postHandleFrameGap(std::int64_t generation) override;
    void postEvaluatePresence(int faceCount, std::int64_t generation) override;
    void postApplyDetectionFailure(std::int64_t generation) override;
    void postUpdateEnrollmentProgress(std::int64_t enrollmentGeneration, int count) override;
    void postCompleteEnrollment(std::int64_t enrollmentGeneration,
                                std::vector<FaceObservation> frames) override;

    // EnrollmentHost (main thread).
    void clearAbsenceForEnrollment() override;
    void requestCameraAuthorizationForEnrollment() override;
    void switchFaceRecognitionOn() override;
    void postBeginEnrollmentCapture(std::int64_t generation) override;
    void postEndEnrollmentCapture() override;
    void scheduleEnrollmentTimedOut(std::int64_t generation, double afterSeconds) override;
    void postRestartAfterEnrollment(std::int64_t generation) override;

    // Presence judgement (main thread): the steps of evaluatePresence.
    bool acceptsCount(std::int64_t generation) const;
    void trackHealthRun(TimePoint now, bool restarted, std::int64_t generation);
    void noteDetection(TimePoint now, bool gap);
    void judgePresence(int faceCount, TimePoint now, bool restarted);

    // Capture (session queue).
    void startCapture(std::int64_t generation);
    void configureSession();
    std::vector<CameraDevice> discoverCameras();
    void armFrameWatchdog(std::int64_t watchdog);
    void checkFrameWatchdog(std::int64_t watchdog, std::int64_t generation);
    void tearDownSession();
    void resetRetryState();
    // How a failure is handled: whether the camera in use is held against the next choice, and
    // whether the retry takes the next step of the retry schedule (else a quick failover).
    struct FailureHandling {
        bool markFailed = true;
        bool autoRetry = true;
    };
    void handleCameraFailure(std::string reason, std::int64_t generation, FailureHandling handling);
    void sessionNotificationReceived(const CameraNotice& notice);
    void handleSessionProblem(CameraNotification name, CameraFailure failure,
                              std::int64_t generation);
    void deviceNotificationReceived(const CameraNotice& notice);
    void handleDeviceChange(const CameraDevice& device, bool connected, std::int64_t generation);
    void performScheduledRetry(std::int64_t generation);
    void retakeAfterYield(std::int64_t generation);

    // Frame queue.
    void resetProcessingClock();

    // Notices (main thread).
    void updateCameraStatus(const std::string& name, std::int64_t generation);
    void reportNoCamera(std::int64_t generation);
    void showRetrying(const std::string& reason, std::int64_t generation);
    void showRetriesExhausted(std::int64_t generation);
    void restartIfCurrent(std::int64_t generation);

    // ---- Immutable after construction (main_ and faceEnrollment_ are declared above) ----
    const std::shared_ptr<CameraPort> camera_;
    const Clock& clock_;
    const std::shared_ptr<FaceVision> faceVision_;
    const std::shared_ptr<Executor> sessionQueue_;
    const std::shared_ptr<Executor> videoQueue_;
    // The one capture session: configured, started and stopped on the session queue only.
    const std::shared_ptr<CaptureSession> session_;

    // ---- Frame queue ----
    // Frame processing with its own frame-queue fields: `lastProcessedTime`,
    // `recognitionProfile`, `enrollmentActive`, `activeEnrollmentGeneration` and
    // `pendingEnrollmentFrames`.
    FrameAnalysis frameAnalysis_;

    // ---- Session queue ----
    std::vector<CameraDevice> cameraCandidates_;
    std::size_t candidateIndex_ = 0;
    bool holdUntilRetry_ = false;
    std::size_t retryAttempt_ = 0;
    std::set<std::string> failedCameraIDs_;

    // ---- Main thread ----
    std::optional<TimePoint> lastDetectionDate_;
    std::optional<TimePoint> healthySince_;

    // ---- Session queue ----
    std::optional<TimePoint> sessionStartDate_;

    // ---- frameLock ----
    mutable std::mutex frameLock_;
    std::optional<TimePoint> lastFrameDate_;
    // Since when the analysed frames have all been unreadable; nothing after a readable one.
    std::optional<TimePoint> unreadableSince_;

    // ---- Session queue ----
    std::int64_t watchdogGeneration_ = 0;
    // The camera last given up to another application, until it is running again.
    std::optional<std::string> yieldedCameraID_;
    // No retry takes the camera before this (see kRetakeAfterYieldSeconds).
    std::optional<TimePoint> retakeNotBefore_;

    // ---- lifecycleLock: never held across a call into other code ----
    mutable std::mutex lifecycleLock_;
    std::int64_t lifecycleGeneration_ = 0;
    bool captureEnabled_ = false;
    std::map<CaptureOutputId, std::int64_t> outputGenerations_;

    // ---- Main thread ----
    // (`enrollmentGeneration` is kept by enrollment_.)
    std::weak_ptr<SettingsManager> settings_;
    std::weak_ptr<PresenceActions> actions_;

    // Set during construction: keeps the four camera observers registered.
    std::vector<Subscription> sessionObservers_;
};

template <class F>
void CameraPresenceManager::postWeak(Executor& executor, F work) {
    executor.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

template <class F>
void CameraPresenceManager::postStrong(Executor& executor, F work) {
    executor.post([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

template <class F>
void CameraPresenceManager::postWeakAfter(Executor& executor, double seconds, F work) {
    executor.postAfter(Seconds{seconds}, [weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

}  // namespace sentrel
