/*
 * Carries out the face, screenshot and webhook page. state() gathers the camera, enrollment and
 * settings objects and the model's own screen-capture flag into one snapshot, and each action
 * forwards to a shared object or writes a setting. The access re-check is posted through the page
 * lifetime, so it is dropped once the model is gone.
 */
#include "core/windows/OrrinSectionModel.hpp"

#include "core/actions/ActionEngine.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

OrrinSectionModel::OrrinSectionModel(OrrinSectionServices services)
    : services_(std::move(services)), lifetime_(services_.main) {
    hasScreenPermission = services_.privacy.screenCapturePreflight();
}

OrrinSectionModel::State OrrinSectionModel::state() const {
    const auto& camera = services_.camera;
    const auto& enrollment = services_.enrollment;
    const auto& settings = services_.settings;
    State state;
    state.cameraPermissionBanner = camera.cameraPermissionDenied.get();
    state.detectionError = camera.detectionError.get();
    state.enrollmentError = camera.enrollmentError.get();
    const bool enrolled = enrollment.isEnrolled.get();
    // What the secret store is busy with (reading, saving, clearing) replaces the subtitle.
    state.faceSubtitle = enrollment.profileStatus.get().value_or(
        std::string(enrolled ? kFaceEnrolledSubtitle : kFaceNotEnrolledSubtitle));
    // An enrollment in progress wins over a stored profile, so a re-enrollment shows the enrolling
    // control even while a profile exists.
    if (camera.isEnrolling.get())
        state.faceControl = FaceControl::enrolling;
    else if (enrolled)
        state.faceControl = FaceControl::enrolled;
    else
        state.faceControl = FaceControl::notEnrolled;
    state.enrollmentProgress = camera.enrollmentProgress.get();
    state.profileError = enrollment.profileError.get();
    state.faceRecognitionEnabled = settings.faceRecognitionEnabled.get();
    state.screenshotOnDeparture = settings.screenshotOnDeparture.get();
    state.hasScreenPermission = hasScreenPermission.get();
    state.screenRecordingSubtitle =
        std::string(state.hasScreenPermission ? kAccessGranted : kRequiredForScreenshots);
    state.webhookEnabled = settings.webhookEnabled.get();
    state.webhookURL = settings.webhookURL.get();
    // Test is enabled by judging the stored text as it stands, with the same check sendTestWebhook
    // applies.
    state.testEnabled = ActionEngine::isValidWebhookURL(state.webhookURL);
    return state;
}

void OrrinSectionModel::startEnrollment() {
    services_.camera.startEnrollment();
}

void OrrinSectionModel::cancelEnrollment() {
    services_.camera.cancelEnrollment();
}

void OrrinSectionModel::clearFaceProfile() {
    // The shared settings outlive the page, which may be closed before the store answers.
    services_.enrollment.clearProfile([&settings = services_.settings](bool cleared) {
        // When the clear fails, the recognition setting keeps its value.
        if (cleared)
            settings.faceRecognitionEnabled = false;
    });
}

void OrrinSectionModel::setFaceRecognitionEnabled(bool on) {
    services_.settings.faceRecognitionEnabled = on;
}

void OrrinSectionModel::setScreenshotOnDeparture(bool on) {
    services_.settings.screenshotOnDeparture = on;
}

void OrrinSectionModel::openScreenshotsFolder() {
    // The folder is fetched before the opener is checked, so it is asked for even when no opener
    // is set.
    const std::string folder = services_.screenshotsDirectory();
    if (services_.openFolder)
        services_.openFolder(folder);
}

void OrrinSectionModel::requestScreenRecordingAccess() {
    // The answer is dropped; the flag changes only through the delayed re-check.
    static_cast<void>(services_.privacy.screenCaptureRequest());
    // The lambda captures this, but because it runs through the member lifetime_, the queued
    // re-check does nothing once the model is destroyed.
    lifetime_.postAfter(Seconds{kScreenPermissionRecheckSeconds},
                        [this] { refreshScreenPermission(); });
}

void OrrinSectionModel::refreshScreenPermission() {
    hasScreenPermission = services_.privacy.screenCapturePreflight();
}

void OrrinSectionModel::setWebhookEnabled(bool on) {
    services_.settings.webhookEnabled = on;
}

void OrrinSectionModel::setWebhookURL(const std::string& url) {
    // No check runs on an edit; state() judges the stored text the next time it is read.
    services_.settings.webhookURL = url;
}

void OrrinSectionModel::sendTestWebhook() {
    const std::string url = services_.settings.webhookURL.get();
    // The button is enabled only for an address that passes; the sender checks again.
    if (!ActionEngine::isValidWebhookURL(url))
        return;
    services_.sendWebhook(url, std::string(kTestMode));
}

}  // namespace sentrel
