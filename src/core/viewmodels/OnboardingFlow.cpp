#include "core/viewmodels/OnboardingFlow.hpp"

#include "core/settings/SettingsManager.hpp"

namespace sentrel {

OnboardingStepAnimation OnboardingStepAnimation::forReduceMotion(bool reduceMotion) {
    if (reduceMotion)
        return OnboardingStepAnimation{true, 0.01, 0, 0};
    return OnboardingStepAnimation{false, 0, 0.45, 0.85};
}

OnboardingFlow::OnboardingFlow(SettingsManager& settings, std::function<void()> closeWindow,
                               int totalSteps)
    : settings_(settings), closeWindow_(std::move(closeWindow)), totalSteps_(totalSteps) {}

OnboardingPage OnboardingFlow::pageFor(int step) {
    switch (step) {
        case 0:
            return OnboardingPage::welcome;
        case 1:
            return OnboardingPage::camera;
        case 2:
            return OnboardingPage::modes;
        default:
            return OnboardingPage::complete;
    }
}

void OnboardingFlow::advance() {
    if (currentStep_ < totalSteps_ - 1) {
        ++currentStep_;
        stepChanged.send(currentStep_);
        return;
    }
    finish();
}

void OnboardingFlow::finish() {
    settings_.hasCompletedOnboarding = true;
    if (closeWindow_)
        closeWindow_();
}

}  // namespace sentrel
