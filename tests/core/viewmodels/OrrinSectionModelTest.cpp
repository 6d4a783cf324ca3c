// The face, screenshot and webhook page's model against the real camera presence manager (the
// simulated camera and the scripted face detector), the face profile over an in-memory keychain,
// the real settings store and the action engine's webhook sender, in virtual time.
#include <gtest/gtest.h>

#include <thread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/ActionEngine.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/viewmodels/OrrinSectionModel.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/MemoryScreenshotFiles.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"

namespace sentrel::testing {
namespace {

using FaceControl = OrrinSectionModel::FaceControl;

FaceObservation me() {
    return sim::faceWithRegionCentres(
        {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}}, 0.02);
}

struct OrrinWorld : PresenceWorld {
    OrrinWorld() {
        privacy.screenCaptureAllowed = false;
        model = makeModel();
    }
    ~OrrinWorld() { model.reset(); }

    std::unique_ptr<OrrinSectionModel> makeModel() {
        return std::make_unique<OrrinSectionModel>(OrrinSectionServices{
            *settings, *manager, *faceProfile, privacy, scheduler.main(),
            [this] { return ActionEngine::screenshotsDirectory(files); },
            [this](const std::string& url, const std::string& mode) {
                ActionEngine::sendWebhook(http, log, scheduler, url, mode);
            },
            [this](const std::string& folder) { opened.push_back(folder); },
            [this](const std::string& url, auto done) {
                return ActionEngine::sendTestWebhook(
                    http, log, scheduler,
                    std::shared_ptr<Executor>(&scheduler.main(), [](Executor*) {}), url,
                    std::move(done));
            }});
    }
    OrrinSectionModel::State state() const { return model->state(); }

    sim::ScriptedPrivacyAccess privacy;
    sim::MemoryScreenshotFiles files;
    sim::RecordingHttpClient http;
    std::vector<std::string> opened;
    std::unique_ptr<OrrinSectionModel> model;
};

TEST(OrrinSectionModelTest, TheFaceControlShowsEnrollingThenEnrolledThenNotEnrolled) {
    OrrinWorld world;
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({me()}));
    EXPECT_EQ(world.state().faceControl, FaceControl::notEnrolled);
    EXPECT_EQ(world.state().faceSubtitle, OrrinSectionModel::kFaceNotEnrolledSubtitle);

    world.onMain([&] { world.model->startEnrollment(); });
    EXPECT_EQ(world.state().faceControl, FaceControl::enrolling);
    EXPECT_EQ(world.state().enrollmentProgress, 0);
    world.advanceTo(1.2);  // analyses at 0.1, 0.6 and 1.1 s
    EXPECT_EQ(world.state().faceControl, FaceControl::enrolling);
    EXPECT_EQ(world.state().enrollmentProgress, 3);

    world.advanceTo(3.2);  // the seventh face
    auto state = world.state();
    EXPECT_EQ(state.faceControl, FaceControl::enrolled);
    EXPECT_EQ(state.faceSubtitle, OrrinSectionModel::kFaceEnrolledSubtitle);
    EXPECT_EQ(state.enrollmentProgress, 0);
    EXPECT_TRUE(state.faceRecognitionEnabled);

    // Re-enrolling: the progress row wins over the enrolled profile, whose subtitle stays.
    world.onMain([&] { world.model->startEnrollment(); });
    state = world.state();
    EXPECT_EQ(state.faceControl, FaceControl::enrolling);
    EXPECT_EQ(state.faceSubtitle, OrrinSectionModel::kFaceEnrolledSubtitle);
    // Cancelling returns to the enrolled row with the profile kept.
    world.onMain([&] { world.model->cancelEnrollment(); });
    EXPECT_EQ(world.state().faceControl, FaceControl::enrolled);
    EXPECT_TRUE(world.faceProfile->isEnrolled.get());
}

TEST(OrrinSectionModelTest, AnEnrollmentWithoutAFaceTimesOutWithItsTextAndNoProfile) {
    OrrinWorld world;
    world.camera->setFramesCarryImage(true);
    world.vision->setOutcome(VisionOutcome::faces({}));
    world.onMain([&] { world.model->startEnrollment(); });
    world.advanceTo(19.9);
    EXPECT_EQ(world.state().faceControl, FaceControl::enrolling);
    world.advanceTo(20.1);
    const auto state = world.state();
    EXPECT_EQ(state.faceControl, FaceControl::notEnrolled);
    EXPECT_EQ(state.enrollmentError,
              std::optional<std::string>("Enrollment timed out. Check the camera and try again."));
    EXPECT_FALSE(state.faceRecognitionEnabled);
}

TEST(OrrinSectionModelTest, ClearingSwitchesFaceRecognitionOffOnlyWhenTheProfileIsGone) {
    OrrinWorld world;
    ASSERT_TRUE(world.faceProfile->saveSignature(std::vector<float>(15, 0.5f)));
    world.settings->faceRecognitionEnabled = true;

    // A failed delete keeps the profile and the switch, and shows the profile's error.
    world.faceProfile->deleteOverride = [] { return std::int32_t{-25293}; };
    world.model->clearFaceProfile();
    auto state = world.state();
    EXPECT_EQ(state.faceControl, FaceControl::enrolled);
    EXPECT_TRUE(state.faceRecognitionEnabled);
    EXPECT_EQ(state.profileError,
              std::optional<std::string>("Could not delete the face profile. Try Clear again."));

    world.faceProfile->deleteOverride = [] { return std::int32_t{0}; };
    world.model->clearFaceProfile();
    state = world.state();
    EXPECT_EQ(state.faceControl, FaceControl::notEnrolled);
    EXPECT_FALSE(state.faceRecognitionEnabled);
    EXPECT_EQ(state.profileError, std::nullopt);
}

// A keyring that refuses the start-up read (locked): the face row says why there is no profile
// instead of offering to enroll one as if none existed, until the profile comes.
TEST(OrrinSectionModelTest, TheFaceSubtitleSaysTheProfileIsNotReadYetWhileTheKeyringRefuses) {
    OrrinWorld world;
    auto store = std::make_shared<sim::InMemorySecretStore>();
    store->seed(std::string(FaceEnrollmentManager::keychainService),
                std::string(FaceEnrollmentManager::keychainAccount),
                FaceEnrollmentManager::signatureBytes(std::vector<float>(15, 0.5f)));
    store->forcedCopyStatus = secretStoreUnavailable;
    const auto keyring = world.scheduler.makeExecutor("keyring");
    FaceEnrollmentManager profile(
        store, FaceEnrollmentManager::Queues{world.scheduler.mainShared(), keyring, keyring});
    OrrinSectionModel model(OrrinSectionServices{
        *world.settings, *world.manager, profile, world.privacy, world.scheduler.main(),
        [] { return std::string(); }, nullptr, nullptr, nullptr});
    world.scheduler.runUntilIdle();
    EXPECT_EQ(model.state().faceSubtitle, FaceEnrollmentManager::notReadYetText);
    EXPECT_EQ(model.state().faceControl, FaceControl::notEnrolled);

    store->forcedCopyStatus.reset();  // unlocked; asked again after a while
    world.scheduler.advanceBy(Seconds{FaceEnrollmentManager::readRetrySeconds});
    EXPECT_EQ(model.state().faceSubtitle, OrrinSectionModel::kFaceEnrolledSubtitle);
    EXPECT_EQ(model.state().faceControl, FaceControl::enrolled);
}

TEST(OrrinSectionModelTest, ACameraDeniedShowsTheBannerAndTheCameraError) {
    OrrinWorld world;
    EXPECT_FALSE(world.state().cameraPermissionBanner);
    world.camera->setAuthorizationStatus(CameraAuthorizationStatus::denied);
    world.start();
    const auto state = world.state();
    EXPECT_TRUE(state.cameraPermissionBanner);
    EXPECT_EQ(state.detectionError,
              std::optional<std::string>(CameraPresenceManager::kCameraAccessDeniedText));
}

TEST(OrrinSectionModelTest, GrantAccessRechecksOneSecondLaterOncePerPress) {
    OrrinWorld world;
    EXPECT_EQ(world.privacy.preflights, 1);  // asked as the page is made
    EXPECT_FALSE(world.state().hasScreenPermission);
    EXPECT_EQ(world.state().screenRecordingSubtitle, "Required for screenshots.");

    // Refused: the re-check finds no access and the button stays.
    world.onMain([&] { world.model->requestScreenRecordingAccess(); });
    world.advanceTo(1.1);
    EXPECT_EQ(world.privacy.requests, 1);
    EXPECT_EQ(world.privacy.preflights, 2);
    EXPECT_FALSE(world.state().hasScreenPermission);

    // Granted in the desktop's settings: seen only by the re-check, one second after the press.
    world.onMain([&] {
        world.model->requestScreenRecordingAccess();
        world.model->requestScreenRecordingAccess();
    });
    world.privacy.screenCaptureAllowed = true;
    world.advanceTo(2.0);
    EXPECT_FALSE(world.state().hasScreenPermission);
    world.advanceTo(2.2);
    EXPECT_TRUE(world.state().hasScreenPermission);
    EXPECT_EQ(world.state().screenRecordingSubtitle, "Access granted.");
    EXPECT_EQ(world.privacy.preflights, 4);
}

TEST(OrrinSectionModelTest, AReCheckDueAfterThePageIsGoneDoesNothing) {
    OrrinWorld world;
    world.onMain([&] { world.model->requestScreenRecordingAccess(); });
    world.model.reset();  // the user switched sections
    world.advanceTo(2.0);
    EXPECT_EQ(world.privacy.preflights, 1);
}

TEST(OrrinSectionModelTest, TestIsEnabledForHttpsAddressesWithAHostAndPostsTheTestEvent) {
    OrrinWorld world;
    const struct {
        const char* url;
        bool enabled;
    } cases[] = {
        {"", false},
        {"http://example.com/hook", false},
        {"https://", false},
        {"not a url", false},
        {"https://example.com/hook", true},
        {"HTTPS://example.com/hook", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        world.model->setWebhookURL(c.url);
        EXPECT_EQ(world.settings->webhookURL.get(), c.url);  // stored as typed
        EXPECT_EQ(world.state().testEnabled, c.enabled);
        world.model->sendTestWebhook();
    }
    // Only the two valid addresses were posted to, each with the mode "test".
    const auto sent = world.http.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://example.com/hook");
    EXPECT_EQ(sent[1].url, "HTTPS://example.com/hook");
    for (const auto& request : sent) {
        EXPECT_EQ(request.method, "POST");
        ASSERT_TRUE(request.body);
        EXPECT_NE(request.body->find(R"("mode":"test")"), std::string::npos) << *request.body;
        EXPECT_NE(request.body->find(R"("event":"sentrel.departed")"), std::string::npos);
    }

    // The switch writes the store; turning it off keeps the address.
    world.model->setWebhookURL(" https://example.com/hook");
    world.model->setWebhookEnabled(true);
    EXPECT_TRUE(world.state().webhookEnabled);
    world.model->setWebhookEnabled(false);
    EXPECT_EQ(world.state().webhookURL, " https://example.com/hook");
}

// The field says why an address is not used; a stray blank at its ends is no reason, since the
// address is used trimmed (and stored as typed).
TEST(OrrinSectionModelTest, TheFieldSaysWhyAnAddressIsRefusedAndTrimsStrayBlanks) {
    OrrinWorld world;
    const std::string characters =
        "The address holds a space, a non-ASCII letter or another character that a web address "
        "cannot hold as it is.";
    const struct {
        const char* url;
        bool enabled;
        std::optional<std::string> problem;
    } cases[] = {
        {"", false, std::nullopt},
        {"https://example.com/hook", true, std::nullopt},
        {" https://example.com/hook ", true, std::nullopt},
        {"\thttps://example.com/hook\r\n", true, std::nullopt},
        {"http://example.com/hook", false,
         "Sentrel posts only to https:// addresses, so that what it sends travels encrypted. Use "
         "the https:// address of the service."},
        {" http://example.com/hook", false,
         "Sentrel posts only to https:// addresses, so that what it sends travels encrypted. Use "
         "the https:// address of the service."},
        {"ftp://example.com/hook", false, "Sentrel posts only to https:// addresses."},
        {"https://", false, "The address has no server name after https://."},
        {"example.com/hook", false,
         "This is not a web address. Enter the whole address, starting with https://."},
        {"https://example.com/my hook", false, characters},
        {"https://ex\xC3\xA4mple.com/", false, characters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        world.model->setWebhookURL(c.url);
        EXPECT_EQ(world.settings->webhookURL.get(), c.url);
        EXPECT_EQ(world.state().testEnabled, c.enabled);
        EXPECT_EQ(world.state().webhookProblem, c.problem);
    }

    // The test posts to the trimmed address.
    world.model->setWebhookURL(" https://example.com/hook\n");
    world.onMain([&] { world.model->sendTestWebhook(); });
    ASSERT_EQ(world.http.requests().size(), 1u);
    EXPECT_EQ(world.http.requests()[0].url, "https://example.com/hook");
}

TEST(OrrinSectionModelTest, ATestShowsWhetherItWasSentOrWhyItFailed) {
    using Model = OrrinSectionModel;
    OrrinWorld world;
    world.model->setWebhookURL("https://example.com/hook");
    EXPECT_EQ(world.state().webhookTestStatus, "");

    world.onMain([&] { world.model->sendTestWebhook(); });
    EXPECT_EQ(world.state().webhookTestStatus, Model::kTestSending);
    // The HTTP client answers on its own thread; the page learns it on the main thread.
    std::thread([&] { world.http.complete(0, std::nullopt); }).join();
    world.onMain([] {});
    EXPECT_EQ(world.state().webhookTestStatus, Model::kTestSent);

    world.onMain([&] { world.model->sendTestWebhook(); });
    std::thread([&] { world.http.complete(1, std::string("Could not resolve host")); }).join();
    world.onMain([] {});
    EXPECT_EQ(world.state().webhookTestStatus,
              std::string(Model::kTestFailedPrefix) + "Could not resolve host");

    // Another address: the outcome was the old one's. A late answer for it is not shown.
    world.onMain([&] { world.model->sendTestWebhook(); });
    world.model->setWebhookURL("https://example.com/other");
    EXPECT_EQ(world.state().webhookTestStatus, "");
    std::thread([&] { world.http.complete(2, std::nullopt); }).join();
    world.onMain([] {});
    EXPECT_EQ(world.state().webhookTestStatus, "");

    // An answer after the page is gone reaches nothing.
    world.onMain([&] { world.model->sendTestWebhook(); });
    world.model.reset();
    std::thread([&] { world.http.complete(3, std::nullopt); }).join();
    world.onMain([] {});
}

TEST(OrrinSectionModelTest, ViewOpensTheScreenshotFolderMadeWhenMissing) {
    OrrinWorld world;
    world.model->setScreenshotOnDeparture(true);
    EXPECT_TRUE(world.settings->screenshotOnDeparture.get());
    world.model->openScreenshotsFolder();
    const std::string folder = "/home/user/.local/share/Sentrel/Screenshots";
    EXPECT_EQ(world.opened, std::vector<std::string>{folder});
    EXPECT_EQ(world.files.directories.count(folder), 1u);
}

}  // namespace
}  // namespace sentrel::testing
