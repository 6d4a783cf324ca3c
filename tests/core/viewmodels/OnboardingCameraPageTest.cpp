// The camera page's state: its buttons per authorization, the access request, and an answer that
// arrives after the page is gone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/runtime/VirtualScheduler.hpp"
#include "core/viewmodels/OnboardingCameraPage.hpp"
#include "platform/sim/SimCamera.hpp"

namespace sentrel::test {
namespace {

using Button = OnboardingCameraButton;
using Action = OnboardingCameraAction;
using Status = CameraAuthorizationStatus;

struct CameraWorld {
    VirtualScheduler scheduler;
    std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
    sim::SimCamera camera{platform};

    std::shared_ptr<OnboardingCameraPage> page(Status initial) {
        return OnboardingCameraPage::make(camera, scheduler.mainShared(), initial);
    }
};

std::string describe(const std::vector<Button>& buttons) {
    std::string out;
    for (const auto& b : buttons) {
        out += b.kind == Button::Kind::primary ? "[" : "(";
        out += std::string(b.label);
        if (b.icon)
            out += " >" + std::string(*b.icon);
        if (b.tint == Button::Tint::success)
            out += " green";
        if (!b.enabled)
            out += " off";
        out += b.action == Action::advance              ? " :advance"
               : b.action == Action::openCameraSettings ? " :settings"
                                                        : " :request";
        out += b.kind == Button::Kind::primary ? "] " : ") ";
    }
    return out;
}

TEST(OnboardingCameraPageTest, ButtonsFollowTheAuthorizationAndTheRequest) {
    struct Case {
        Status status;
        bool requesting;
        std::string buttons;
    };
    const std::vector<Case> cases{
        {Status::authorized, false, "[Continue >arrow.right green :advance] "},
        {Status::denied, false, "[Open Settings :settings] (Skip for Now :advance) "},
        // Restricted is shown exactly like denied.
        {Status::restricted, false, "[Open Settings :settings] (Skip for Now :advance) "},
        {Status::notDetermined, false, "[Continue :request] (Skip for Now :advance) "},
        {Status::notDetermined, true, "[Requesting… off :request] (Skip for Now :advance) "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(OnboardingCameraPage::buttonsFor(c.status, c.requesting)), c.buttons)
            << static_cast<int>(c.status) << " requesting " << c.requesting;
    }
}

TEST(OnboardingCameraPageTest, GrantedAndBlockedFollowTheStatus) {
    CameraWorld w;
    const std::vector<std::tuple<Status, bool, bool>> cases{
        {Status::authorized, true, false},
        {Status::denied, false, true},
        {Status::restricted, false, true},
        {Status::notDetermined, false, false},
    };
    for (const auto& [status, granted, blocked] : cases) {
        const auto page = w.page(status);
        EXPECT_EQ(page->isGranted(), granted);
        EXPECT_EQ(page->isBlocked(), blocked);
    }
}

TEST(OnboardingCameraPageTest, ARequestHoldsUntilTheAnswerAndTheStatusReadDecides) {
    CameraWorld w;
    w.camera.setAuthorizationStatus(Status::notDetermined);
    const auto page = w.page(Status::notDetermined);
    int changes = 0;
    auto subscription = page->changed.connect([&] { ++changes; });

    page->requestCameraAccess();
    EXPECT_TRUE(page->requesting());
    EXPECT_EQ(describe(page->buttons()), "[Requesting… off :request] (Skip for Now :advance) ");

    // The user refused in the prompt, but by the time the answer is handled access was granted
    // (for example in the settings): the fresh read wins over the answer's flag.
    std::thread answer([&] {
        w.camera.answerAccessRequests(false);
        w.camera.setAuthorizationStatus(Status::authorized);
    });
    answer.join();
    EXPECT_TRUE(page->requesting());  // handed to main, not handled on the answering thread
    w.scheduler.runUntilIdle();
    EXPECT_FALSE(page->requesting());
    EXPECT_EQ(page->permissionStatus(), Status::authorized);
    EXPECT_GE(changes, 2);
}

TEST(OnboardingCameraPageTest, AnAnswerAfterThePageIsGoneDoesNothing) {
    CameraWorld w;
    w.camera.setAuthorizationStatus(Status::notDetermined);
    auto page = w.page(Status::notDetermined);
    std::weak_ptr<OnboardingCameraPage> weak = page;
    int changes = 0;
    auto subscription = page->changed.connect([&] { ++changes; });
    page->requestCameraAccess();
    changes = 0;

    // "Skip for Now" moves on: the page is destroyed while the request is out.
    subscription.cancel();
    page.reset();
    EXPECT_TRUE(weak.expired());

    // The answer comes on another thread afterwards, and its hand-over to main finds nobody.
    std::thread answer([&] { w.camera.answerAccessRequests(true); });
    answer.join();
    w.scheduler.runUntilIdle();
    EXPECT_EQ(changes, 0);
}

TEST(OnboardingCameraPageTest, RefreshReadsTheAuthorizationAsItIsNow) {
    CameraWorld w;
    w.camera.setAuthorizationStatus(Status::denied);
    const auto page = w.page(Status::denied);
    w.camera.setAuthorizationStatus(Status::authorized);
    EXPECT_TRUE(page->isBlocked());
    page->refreshPermissionStatus();
    EXPECT_TRUE(page->isGranted());
    EXPECT_FALSE(page->isBlocked());
    w.camera.setAuthorizationStatus(Status::restricted);
    page->refreshPermissionStatus();
    EXPECT_TRUE(page->isBlocked());
}

}  // namespace
}  // namespace sentrel::test
