#include "core/presence/EnrollmentSession.hpp"

namespace sentrel {

EnrollmentSession::EnrollmentSession(ObservableObject* owner, FaceEnrollmentManager& faceProfile,
                                     EnrollmentHost& host)
    : isEnrolling(false, owner),
      enrollmentProgress(0, owner),
      enrollmentError(std::nullopt, owner),
      faceProfile_(faceProfile),
      host_(host) {}

void EnrollmentSession::startEnrollment() {
    host_.clearAbsenceForEnrollment();
    const std::int64_t generation = ++enrollmentGeneration_;
    isEnrolling = true;
    enrollmentProgress = 0;
    enrollmentError = std::nullopt;
    host_.postBeginEnrollmentCapture(generation);
    host_.requestCameraAuthorizationForEnrollment();
    host_.scheduleEnrollmentTimedOut(generation, enrollmentTimeoutSeconds);
}

void EnrollmentSession::cancelEnrollment() {
    const std::int64_t generation = ++enrollmentGeneration_;
    isEnrolling = false;
    host_.stopMonitoring(false);
    host_.postEndEnrollmentCapture();
    enrollmentProgress = 0;
    host_.postRestartAfterEnrollment(generation);
}

void EnrollmentSession::updateEnrollmentProgress(std::int64_t generation, int count) {
    if (isCurrent(generation))
        enrollmentProgress = count;
}

void EnrollmentSession::completeEnrollment(std::int64_t generation,
                                           const std::vector<FaceObservation>& frames) {
    if (!isCurrent(generation))
        return;
    // A failed save leaves the previous profile and its error text; the enrollment ends anyway.
    const bool enrolled = faceProfile_.enroll(frames);
    isEnrolling = false;
    enrollmentProgress = 0;
    if (enrolled)
        host_.switchFaceRecognitionOn();
    // Hands the new (or unchanged) profile to the frame analysis.
    host_.startMonitoring();
}

void EnrollmentSession::restartAfterEnrollment(std::int64_t generation) {
    if (generation == enrollmentGeneration_)
        host_.startMonitoring();
}

void EnrollmentSession::enrollmentTimedOut(std::int64_t generation) {
    if (!isCurrent(generation))
        return;
    cancelEnrollment();
    enrollmentError = std::string(timedOutText);
}

}  // namespace sentrel
