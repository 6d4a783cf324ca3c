#include "core/viewmodels/OrrinSectionModel.hpp"

#include "core/actions/ActionEngine.hpp"
#include "core/actions/Webhook.hpp"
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
    state.testEnabled = ActionEngine::isValidWebhookURL(webhook::trimmed(state.webhookURL));
    state.webhookProblem = webhook::refusal(state.webhookURL);
    state.webhookTestStatus = webhookTestStatus.get();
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
    const std::string folder = services_.screenshotsDirectory();
    if (services_.openFolder)
        services_.openFolder(folder);
}

void OrrinSectionModel::requestScreenRecordingAccess() {
    static_cast<void>(services_.privacy.screenCaptureRequest());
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
    services_.settings.webhookURL = url;
    // An outcome belongs to the address it was sent to: one still on its way is not shown.
    ++testAttempt_;
    webhookTestStatus = std::string();
}

void OrrinSectionModel::sendTestWebhook() {
    const std::string url = services_.settings.webhookURL.get();
    // The button is enabled only for an address that passes; the sender checks again.
    if (!ActionEngine::isValidWebhookURL(webhook::trimmed(url)))
        return;
    if (!services_.testWebhook) {
        services_.sendWebhook(std::string(webhook::trimmed(url)), std::string(kTestMode));
        return;
    }
    // Each press has its own outcome; an older one that ends later is not shown.
    const auto attempt = ++testAttempt_;
    const std::function<void(std::optional<std::string>)> shown =
        [this, attempt](std::optional<std::string> transportError) {
            if (attempt != testAttempt_)
                return;
            webhookTestStatus = transportError ? std::string(kTestFailedPrefix) + *transportError
                                               : std::string(kTestSent);
        };
    if (services_.testWebhook(url, lifetime_.guard(shown)))
        webhookTestStatus = std::string(kTestSending);
}

}  // namespace sentrel
