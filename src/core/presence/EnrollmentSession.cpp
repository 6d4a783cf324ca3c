#include "core/presence/EnrollmentSession.hpp"

#include <memory>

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
    // A store that answers later switches face recognition on when the profile is stored; the
    // profile's flag then hands it to the frame analysis.
    auto asking = std::make_shared<bool>(true);
    auto savedAtOnce = std::make_shared<bool>(false);
    faceProfile_.enroll(frames, [this, asking, savedAtOnce](bool saved) {
        if (*asking)
            *savedAtOnce = saved;
        else if (saved)
            host_.switchFaceRecognitionOn();
    });
    *asking = false;
    isEnrolling = false;
    enrollmentProgress = 0;
    if (*savedAtOnce)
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
