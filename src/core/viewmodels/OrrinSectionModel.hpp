#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/Executor.hpp"
#include "core/runtime/Published.hpp"
#include "core/viewmodels/PageLifetime.hpp"

namespace sentrel {

class CameraPresenceManager;
class FaceEnrollmentManager;
class PrivacyAccess;
class SettingsManager;

// What the face, screenshot and webhook page works with. The shared objects outlive the page.
struct OrrinSectionServices {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    FaceEnrollmentManager& enrollment;
    // The screen-capture access check and request.
    PrivacyAccess& privacy;
    // The main executor: the access re-check after "Grant Access" is queued on it.
    Executor& main;
    // The action engine's screenshot folder (made when missing) and webhook sender.
    std::function<std::string()> screenshotsDirectory;
    std::function<void(const std::string& url, const std::string& mode)> sendWebhook;
    // Opens a folder in the file browser.
    std::function<void(const std::string& folder)> openFolder;
    // The action engine's test post: false when nothing was sent; else `done` is told on the main
    // executor how it ended (none: the server answered; else the transport error). When empty,
    // the test goes through `sendWebhook` and reports nothing.
    std::function<bool(const std::string& url,
                       std::function<void(std::optional<std::string> transportError)> done)>
        testWebhook;
};

// The behaviour of the face, screenshot and webhook page (`OrrinSection`): what its rows show,
// worked out from the shared objects, and its actions. The page's one state of its own is
// `hasScreenPermission`. Main thread.
//
// The access re-check queued by "Grant Access" goes through the page's lifetime: once the page
// (and its model) is gone, it does nothing.
class OrrinSectionModel final : public ObservableObject {
public:
    // ---- Texts ----
    static constexpr std::string_view kFaceTitle = "Face recognition";
    static constexpr std::string_view kFaceEnrolledSubtitle =
        "Matches your enrolled face profile. Accuracy varies.";
    static constexpr std::string_view kFaceNotEnrolledSubtitle =
        "Enroll a face profile for presence matching. Not a security check.";
    static constexpr std::string_view kLookAtCamera = "Look at camera…";
    static constexpr std::string_view kCancel = "Cancel";
    static constexpr std::string_view kReEnroll = "Re-enroll";
    static constexpr std::string_view kClear = "Clear";
    static constexpr std::string_view kEnrollMyFace = "Enroll My Face";
    static constexpr std::string_view kScreenshotTitle = "Screenshot on departure";
    static constexpr std::string_view kScreenshotSubtitle = "Captures the screen when you leave.";
    static constexpr std::string_view kView = "View";
    static constexpr std::string_view kScreenRecordingTitle = "Screen Recording";
    static constexpr std::string_view kAccessGranted = "Access granted.";
    static constexpr std::string_view kRequiredForScreenshots = "Required for screenshots.";
    static constexpr std::string_view kGrantAccess = "Grant Access";
    static constexpr std::string_view kWebhookTitle = "Webhook URL";
    static constexpr std::string_view kWebhookSubtitle = "POST to this URL when you leave.";
    static constexpr std::string_view kWebhookSwitchLabel = "Webhook on departure";
    static constexpr std::string_view kWebhookPlaceholder = "https://…";
    static constexpr std::string_view kTest = "Test";
    // The mode word of the test post.
    static constexpr std::string_view kTestMode = "test";
    // What became of the last test post.
    static constexpr std::string_view kTestSending = "Sending a test notice…";
    static constexpr std::string_view kTestSent = "Test notice sent: the server answered.";
    static constexpr std::string_view kTestFailedPrefix = "Test notice failed: ";
    // The checkmark shown for an enrolled profile and a granted access.
    static constexpr std::string_view kCheckmarkSymbol = "checkmark.circle.fill";

    // The access re-check after "Grant Access", in seconds.
    static constexpr double kScreenPermissionRecheckSeconds = 1.0;

    // The face control: the first that applies of an enrollment running, a profile enrolled,
    // and neither.
    enum class FaceControl { enrolling, enrolled, notEnrolled };

    // Everything the page shows, read from the shared objects.
    struct State {
        bool cameraPermissionBanner = false;
        std::optional<std::string> detectionError;
        std::optional<std::string> enrollmentError;
        std::string faceSubtitle;
        FaceControl faceControl = FaceControl::notEnrolled;
        int enrollmentProgress = 0;  // out of kEnrollmentFrames
        std::optional<std::string> profileError;
        bool faceRecognitionEnabled = false;
        bool screenshotOnDeparture = false;
        bool hasScreenPermission = false;
        std::string screenRecordingSubtitle;
        bool webhookEnabled = false;
        std::string webhookURL;
        bool testEnabled = false;
        // Why the address is not used (a stray space at its ends is not a reason: it is
        // trimmed); none for a usable or empty address.
        std::optional<std::string> webhookProblem;
        // What became of the last test post; empty before one, and after the address changes.
        std::string webhookTestStatus;
    };
    static constexpr int kEnrollmentFrames = 7;

    // Asks for the screen-capture access once, as the page is made.
    explicit OrrinSectionModel(OrrinSectionServices services);
    OrrinSectionModel(const OrrinSectionModel&) = delete;
    OrrinSectionModel& operator=(const OrrinSectionModel&) = delete;

    // The page's own state: whether screen capture is allowed, as last asked.
    Published<bool> hasScreenPermission{false, this};
    // The last test post's outcome, as `State::webhookTestStatus` shows it.
    Published<std::string> webhookTestStatus{std::string(), this};

    State state() const;

    // ---- Actions ----
    void startEnrollment();  // "Enroll My Face" and "Re-enroll"
    void cancelEnrollment();
    // Clears the profile; when that succeeds, face recognition goes off.
    void clearFaceProfile();
    void setFaceRecognitionEnabled(bool on);
    void setScreenshotOnDeparture(bool on);
    void openScreenshotsFolder();
    // Asks for screen-capture access, ignores the answer, and asks again 1.0 s later; every
    // press queues its own re-check.
    void requestScreenRecordingAccess();
    // Runs when the page appears, and for the re-checks.
    void refreshScreenPermission();
    void setWebhookEnabled(bool on);
    // The address as typed, stored on every edit, untrimmed; it is used trimmed.
    void setWebhookURL(const std::string& url);
    // Posts the test event to the stored address (trimmed) when it passes the address check,
    // and shows what became of it.
    void sendTestWebhook();

private:
    OrrinSectionServices services_;
    unsigned testAttempt_ = 0;
    PageLifetime lifetime_;
};

}  // namespace sentrel
