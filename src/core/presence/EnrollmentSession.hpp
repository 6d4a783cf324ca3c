#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/FaceVision.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/runtime/Published.hpp"

namespace sentrel {

// What an enrollment needs from the camera presence manager that owns it. Main thread.
class EnrollmentHost {
public:
    virtual ~EnrollmentHost() = default;
    // Writes `presenceState`: `present` when it was `absent`, else its value unchanged.
    virtual void clearAbsenceForEnrollment() = 0;
    // Reads `lifecycleGeneration` under `lifecycleLock` and asks for camera access with it, which
    // starts the camera if needed (while
    // an enrollment runs the camera runs even when monitoring is not wanted).
    virtual void requestCameraAuthorizationForEnrollment() = 0;
    // The manager's own startMonitoring() and stopMonitoring().
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring(bool keepingPausedMedia) = 0;
    // Switches the settings' `faceRecognitionEnabled` on, when the settings still exist.
    virtual void switchFaceRecognitionOn() = 0;
    // Post to the frame queue, holding the manager weakly: the FrameAnalysis's
    // beginEnrollmentCapture() and endEnrollmentCapture().
    virtual void postBeginEnrollmentCapture(std::int64_t generation) = 0;
    virtual void postEndEnrollmentCapture() = 0;
    // Post to the main thread, holding the manager weakly, the session's enrollmentTimedOut()
    // `afterSeconds` from now, and its restartAfterEnrollment() on a later turn.
    virtual void scheduleEnrollmentTimedOut(std::int64_t generation, double afterSeconds) = 0;
    virtual void postRestartAfterEnrollment(std::int64_t generation) = 0;
};

// The enrollment commands and published enrollment state of CameraPresenceManager: the manager
// owns one session, exposes its three published properties as its own (`isEnrolling`,
// `enrollmentProgress`, `enrollmentError`; they notify the manager's will-change), forwards
// startEnrollment() and cancelEnrollment() to it, and forwards the frame queue's posts
// (FrameAnalysisHost::postUpdateEnrollmentProgress / postCompleteEnrollment) to
// updateEnrollmentProgress and completeEnrollment. The time-out and the restart after a
// cancellation go through the host, which holds the manager weakly.
//
// Every start and every cancellation moves `enrollmentGeneration` on, so the late progress,
// completion and time-out of an earlier attempt find a different generation and do nothing.
// Main thread only.
class EnrollmentSession {
public:
    static constexpr int requiredFrames = FaceEnrollmentManager::requiredFrames;
    static constexpr double enrollmentTimeoutSeconds = 20.0;
    static constexpr std::string_view timedOutText =
        "Enrollment timed out. Check the camera and try again.";

    // `owner` receives the will-change notices of the published properties (the manager).
    EnrollmentSession(ObservableObject* owner, FaceEnrollmentManager& faceProfile,
                      EnrollmentHost& host);
    EnrollmentSession(const EnrollmentSession&) = delete;
    EnrollmentSession& operator=(const EnrollmentSession&) = delete;

    Published<bool> isEnrolling;
    Published<int> enrollmentProgress;
    Published<std::optional<std::string>> enrollmentError;
    std::int64_t enrollmentGeneration() const { return enrollmentGeneration_; }

    // The preferences' enroll action.
    void startEnrollment();
    // The preferences' cancel action, the time-out, and the camera-access-denied handling.
    void cancelEnrollment();

    // Posted from the frame queue.
    void updateEnrollmentProgress(std::int64_t generation, int count);
    void completeEnrollment(std::int64_t generation, const std::vector<FaceObservation>& frames);

    // Posted by this session through the host.
    void restartAfterEnrollment(std::int64_t generation);
    void enrollmentTimedOut(std::int64_t generation);

private:
    bool isCurrent(std::int64_t generation) const {
        return isEnrolling.get() && generation == enrollmentGeneration_;
    }

    FaceEnrollmentManager& faceProfile_;
    EnrollmentHost& host_;
    std::int64_t enrollmentGeneration_ = 0;
};

}  // namespace sentrel
