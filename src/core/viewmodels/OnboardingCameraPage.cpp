#include "core/viewmodels/OnboardingCameraPage.hpp"

#include "core/viewmodels/OnboardingTexts.hpp"

namespace sentrel {

using namespace onboarding_text;

std::shared_ptr<OnboardingCameraPage> OnboardingCameraPage::make(
    CameraPort& camera, std::shared_ptr<Executor> main, CameraAuthorizationStatus initialStatus) {
    return std::shared_ptr<OnboardingCameraPage>(
        new OnboardingCameraPage(camera, std::move(main), initialStatus));
}

OnboardingCameraPage::OnboardingCameraPage(CameraPort& camera, std::shared_ptr<Executor> main,
                                           CameraAuthorizationStatus initialStatus)
    : camera_(camera), main_(std::move(main)), permissionStatus_(initialStatus) {}

std::vector<OnboardingCameraButton> OnboardingCameraPage::buttonsFor(
    CameraAuthorizationStatus status, bool requesting) {
    using Button = OnboardingCameraButton;
    const Button skip{
        Button::Kind::secondary,         kSkipForNow, std::nullopt, Button::Tint::accent,
        OnboardingCameraAction::advance, true};
    switch (status) {
        case CameraAuthorizationStatus::authorized:
            return {Button{Button::Kind::primary, kContinue, "arrow.right", Button::Tint::success,
                           OnboardingCameraAction::advance, true}};
        case CameraAuthorizationStatus::denied:
        case CameraAuthorizationStatus::restricted:
            return {Button{Button::Kind::primary, kOpenSettings, std::nullopt, Button::Tint::accent,
                           OnboardingCameraAction::openCameraSettings, true},
                    skip};
        case CameraAuthorizationStatus::notDetermined:
        case CameraAuthorizationStatus::other:
            break;
    }
    // Not determined (and any status the system does not know, which is not granted either).
    return {Button{Button::Kind::primary, requesting ? kRequesting : kContinue, std::nullopt,
                   Button::Tint::accent, OnboardingCameraAction::requestCameraAccess, !requesting},
            skip};
}

void OnboardingCameraPage::refreshPermissionStatus() {
    permissionStatus_ = camera_.authorizationStatus();
    changed.send();
}

void OnboardingCameraPage::requestCameraAccess() {
    requesting_ = true;
    changed.send();
    // The answer may come on any thread; it only hands over to main, where a page that is gone
    // by then is not reached any more.
    camera_.requestAccess([weak = weak_from_this(), main = main_](bool) {
        main->post([weak] {
            if (auto page = weak.lock())
                page->accessAnswered();
        });
    });
}

void OnboardingCameraPage::accessAnswered() {
    requesting_ = false;
    refreshPermissionStatus();
}

}  // namespace sentrel
