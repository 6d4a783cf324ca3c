// The face, screenshot and webhook page: it follows an enrollment from the simulated camera and
// the scripted face detector in virtual time, its controls write the shared objects, and work it
// started does nothing once the page is gone.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/CameraPermissionBannerView.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/OrrinSection.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {
namespace {

// The face the scripted detector is set to report, built from six region centres and a size
// argument.
FaceObservation me() {
    return sim::faceWithRegionCentres(
        {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}}, 0.02);
}

class OrrinSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A built-in camera delivering a frame every 0.1 virtual seconds, so an advance of 1.2 s
        // yields about 12 frames.
        CameraDevice device;
        device.uniqueID = "builtin";
        device.localizedName = "Integrated Camera";
        device.deviceType = CameraDeviceType::builtInWideAngle;
        world.camera->addDevice(device);
        world.camera->setFrameInterval(Seconds{0.1});
        // Screen capture starts denied, so the page opens with Grant Access showing.
        world.engine.privacy.screenCaptureAllowed = false;
        // The environment is built from the world and kept in a member declared before the page,
        // so it outlives the page that is given it.
        environment = std::make_unique<PreferencesEnvironment>(world.environment());
        page = std::make_unique<OrrinSection>(*environment);
        // Shown and pumped before sizing, so the size hint reflects the page after its first
        // update from the store.
        page->show();
        world.pump();
        page->resize(446, page->sizeHint().height());
    }
    // The page is destroyed explicitly here, while the environment and world it was built on still
    // exist.
    void TearDown() override { page.reset(); }
    void click(QAbstractButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton);
        world.pump();
    }
    void advance(double seconds) {
        // Moves the engine's virtual clock first, then runs the Qt events that the due work
        // posted.
        world.engine.advance(seconds);
        world.pump();
    }
    // The page at its own height, as its section's scroll area gives it.
    QPixmap snapshot() {
        page->resize(446, page->sizeHint().height());
        return page->grab();
    }
    // Which of the three face controls shows.
    std::string faceControl() const {
        // Lists the shown controls in a fixed order, each followed by a space. An expected
        // "enrolling " therefore also proves the other two are hidden. isHidden reads each
        // widget's own hide flag, whatever its parents' visibility.
        std::string shown;
        if (!page->enrollingControl().isHidden())
            shown += "enrolling ";
        if (!page->enrolledControl().isHidden())
            shown += "enrolled ";
        if (!page->enrollButton().isHidden())
            shown += "enroll ";
        return shown;
    }

    test::PreferencesViewWorld world;
    std::unique_ptr<PreferencesEnvironment> environment;
    std::unique_ptr<OrrinSection> page;
};

TEST_F(OrrinSectionTest, AnEnrollmentShowsItsProgressThenTheEnrolledRow) {
    EXPECT_EQ(faceControl(), "enroll ");
    EXPECT_EQ(page->faceRow().subtitleLabel()->text(),
              QStringLiteral("Enroll a face profile for presence matching. Not a security check."));
    // Frames carry an image and the detector reports one face, so an enrollment can progress.
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({me()}));
    // A failure of an earlier enrollment is not shown while a new one runs.
    world.manager->enrollmentError =
        std::string("Enrollment timed out. Check the camera and try again.");
    // After this pump the earlier error is showing, so the hidden check after Enroll proves the
    // new run clears it.
    world.pump();
    EXPECT_FALSE(page->enrollmentErrorText().isHidden());

    click(page->enrollButton());
    EXPECT_EQ(faceControl(), "enrolling ");
    EXPECT_TRUE(page->enrollmentErrorText().isHidden());
    // After 1.2 virtual seconds, about 12 frames, the bar has a maximum of 7 and sits partway, at
    // 2 to 6.
    advance(1.2);
    EXPECT_EQ(page->progressBar().maximum(), 7);
    EXPECT_GE(page->progressBar().value(), 2);
    EXPECT_LT(page->progressBar().value(), 7);
    EXPECT_TRUE(snapshot().save(QStringLiteral("preferences-face-enrolling.png")));

    // Three more seconds finish the enrollment, which marks the profile enrolled and also turns
    // face recognition on.
    advance(3.0);
    EXPECT_EQ(faceControl(), "enrolled ");
    EXPECT_TRUE(world.faceProfile->isEnrolled.get());
    EXPECT_TRUE(world.settings().faceRecognitionEnabled.get());
    EXPECT_TRUE(page->faceSwitch().isChecked());
    EXPECT_EQ(page->faceSwitch().text(), QStringLiteral("Face recognition"));
    // The switch keeps "Face recognition" as its text but hides its own label.
    EXPECT_TRUE(page->faceSwitch().isLabelHidden());
    EXPECT_EQ(page->faceRow().subtitleLabel()->text(),
              QStringLiteral("Matches your enrolled face profile. Accuracy varies."));
    EXPECT_TRUE(snapshot().save(QStringLiteral("preferences-face-enrolled.png")));

    // Re-enroll, then Cancel: back to the enrolled row.
    click(page->reEnrollButton());
    EXPECT_EQ(faceControl(), "enrolling ");
    // Cancelling a re-enrollment goes back to the enrolled row, because the existing profile is
    // still there.
    click(page->cancelButton());
    EXPECT_EQ(faceControl(), "enrolled ");

    // The switch writes the store.
    click(page->faceSwitch());
    EXPECT_FALSE(world.settings().faceRecognitionEnabled.get());

    // Clear: a failed delete shows the profile's error; a successful one leaves Enroll My Face
    // and face recognition off.
    world.settings().faceRecognitionEnabled = true;
    // The override makes the profile's delete return this status. The page must keep the enrolled
    // row and show its own error sentence.
    world.faceProfile->deleteOverride = [] { return std::int32_t{-25293}; };
    click(page->clearButton());
    EXPECT_EQ(faceControl(), "enrolled ");
    EXPECT_FALSE(page->profileErrorText().isHidden());
    EXPECT_EQ(page->profileErrorText().text(),
              QStringLiteral("Could not delete the face profile. Try Clear again."));
    // An empty override restores the normal delete, so the second Clear succeeds.
    world.faceProfile->deleteOverride = {};
    click(page->clearButton());
    EXPECT_EQ(faceControl(), "enroll ");
    EXPECT_TRUE(page->profileErrorText().isHidden());
    // A successful Clear also turns face recognition off, even though it was set on just before.
    EXPECT_FALSE(world.settings().faceRecognitionEnabled.get());
}

TEST_F(OrrinSectionTest, CameraProblemsShowAsPlainTextAboveTheFaceRow) {
    EXPECT_TRUE(page->permissionBanner().isHidden());
    EXPECT_TRUE(page->detectionErrorText().isHidden());
    world.manager->cameraPermissionDenied = true;
    // The error contains markup on purpose, to check that it is shown literally.
    world.manager->detectionError = std::string("<b>Camera</b> unavailable.");
    world.manager->enrollmentError =
        std::string("Enrollment timed out. Check the camera and try again.");
    world.pump();
    EXPECT_FALSE(page->permissionBanner().isHidden());
    // While access is denied the banner says so; the error is not said again under it.
    EXPECT_TRUE(page->detectionErrorText().isHidden());
    EXPECT_FALSE(page->enrollmentErrorText().isHidden());
    EXPECT_TRUE(snapshot().save(QStringLiteral("preferences-face-camera-denied.png")));

    world.manager->cameraPermissionDenied = false;
    world.pump();
    EXPECT_TRUE(page->permissionBanner().isHidden());
    EXPECT_FALSE(page->detectionErrorText().isHidden());
    // Plain text format shows the tags as typed, so the label text equals the stored string
    // exactly.
    EXPECT_EQ(page->detectionErrorText().textFormat(), Qt::PlainText);
    EXPECT_EQ(page->detectionErrorText().text(), QStringLiteral("<b>Camera</b> unavailable."));
}

TEST_F(OrrinSectionTest, GrantAccessRechecksASecondLaterAndViewOpensTheScreenshotFolder) {
    EXPECT_FALSE(page->grantAccessButton().isHidden());
    EXPECT_TRUE(page->screenCheckmark().isHidden());
    EXPECT_EQ(page->screenRecordingRow().subtitleLabel()->text(),
              QStringLiteral("Required for screenshots."));
    click(page->grantAccessButton());
    EXPECT_EQ(world.engine.privacy.requests, 1);
    world.engine.privacy.screenCaptureAllowed = true;
    // 0.9 s is short of the recheck, and the further 0.2 s crosses one second, when the page
    // checks access again.
    advance(0.9);
    EXPECT_FALSE(page->grantAccessButton().isHidden());
    advance(0.2);
    EXPECT_TRUE(page->grantAccessButton().isHidden());
    EXPECT_FALSE(page->screenCheckmark().isHidden());
    EXPECT_EQ(page->screenRecordingRow().subtitleLabel()->text(),
              QStringLiteral("Access granted."));

    // Showing the page again asks again.
    world.engine.privacy.screenCaptureAllowed = false;
    // Hiding and showing the page runs the access check again, now seeing it denied.
    page->hide();
    page->show();
    world.pump();
    EXPECT_FALSE(page->grantAccessButton().isHidden());

    click(page->screenshotSwitch());
    EXPECT_TRUE(world.settings().screenshotOnDeparture.get());
    click(page->viewButton());
    // View opens exactly one folder, the screenshot folder under the user's data directory.
    ASSERT_EQ(world.opener.folders().size(), 1u);
    EXPECT_EQ(world.opener.folders()[0], "/home/user/.local/share/Sentrel/Screenshots");
    // The simulated file system records that directory exactly once.
    EXPECT_EQ(world.engine.files.directories.count(world.opener.folders()[0]), 1u);
}

TEST_F(OrrinSectionTest, AReCheckDueAfterASectionSwitchFindsThePageGone) {
    click(page->grantAccessButton());
    // Preflights are counted before the page is destroyed. After 2 s, past the one-second recheck,
    // the count is unchanged, so the scheduled recheck did nothing without its page.
    const int preflights = world.engine.privacy.preflights;
    page.reset();
    world.engine.privacy.screenCaptureAllowed = true;
    advance(2.0);
    EXPECT_EQ(world.engine.privacy.preflights, preflights);
}

TEST_F(OrrinSectionTest, TheWebhookAddressIsStoredAsTypedAndTestPostsTheTestEvent) {
    EXPECT_TRUE(page->webhookFieldRow().isHidden());
    click(page->webhookSwitch());
    EXPECT_TRUE(world.settings().webhookEnabled.get());
    EXPECT_FALSE(page->webhookFieldRow().isHidden());
    EXPECT_EQ(page->webhookField().placeholderText(), QStringLiteral("https://…"));
    EXPECT_EQ(page->webhookField().width(), OrrinSection::kFieldWidth);
    // With an empty address, Test stays disabled.
    EXPECT_FALSE(page->testButton().isEnabled());

    // An http address is stored exactly as typed, but Test stays disabled and the problem text
    // explains why.
    QTest::keyClicks(&page->webhookField(), QStringLiteral("http://example.com/h"));
    world.pump();
    EXPECT_EQ(world.settings().webhookURL.get(), "http://example.com/h");
    EXPECT_FALSE(page->testButton().isEnabled());
    // The page says why the address is not used.
    EXPECT_FALSE(page->webhookProblemText().isHidden());
    EXPECT_TRUE(page->webhookProblemText().text().startsWith(
        QStringLiteral("Sentrel posts only to https:// addresses")))
        << page->webhookProblemText().text().toStdString();
    // Moves the cursor to the start without selecting. Four Right presses then place it after
    // "http", where typing "s" produces https.
    page->webhookField().home(false);
    QTest::keyClick(&page->webhookField(), Qt::Key_Right);
    QTest::keyClick(&page->webhookField(), Qt::Key_Right);
    QTest::keyClick(&page->webhookField(), Qt::Key_Right);
    QTest::keyClick(&page->webhookField(), Qt::Key_Right);
    QTest::keyClicks(&page->webhookField(), QStringLiteral("s"));
    world.pump();
    EXPECT_EQ(world.settings().webhookURL.get(), "https://example.com/h");
    EXPECT_TRUE(page->testButton().isEnabled());
    EXPECT_TRUE(page->webhookProblemText().isHidden());
    EXPECT_TRUE(snapshot().save(QStringLiteral("preferences-webhook.png")));

    // Test sends one request to the stored address, with a body containing the test mode.
    click(page->testButton());
    const auto sent = world.engine.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "https://example.com/h");
    ASSERT_TRUE(sent[0].body);
    EXPECT_NE(sent[0].body->find(R"("mode":"test")"), std::string::npos);
    // The test's outcome shows under the field.
    world.pump();
    // While the request is pending, the status line says the notice is being sent.
    EXPECT_EQ(page->webhookTestStatusText().text(), QStringLiteral("Sending a test notice…"));
    // Completing the simulated request with an error makes the page show the failure with that
    // error appended.
    world.engine.http.complete(0, std::string("Connection refused"));
    world.pump();
    EXPECT_FALSE(page->webhookTestStatusText().isHidden());
    EXPECT_EQ(page->webhookTestStatusText().text(),
              QStringLiteral("Test notice failed: Connection refused"));

    // Off keeps the address; the field and Test go.
    click(page->webhookSwitch());
    EXPECT_TRUE(page->webhookFieldRow().isHidden());
    EXPECT_EQ(world.settings().webhookURL.get(), "https://example.com/h");
}

}  // namespace
}  // namespace sentrel
