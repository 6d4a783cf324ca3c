#pragma once

#include <functional>

#include "core/runtime/Signal.hpp"

namespace sentrel {

class SettingsManager;

// The four pages of onboarding, in the order they are shown.
enum class OnboardingPage { welcome, camera, modes, complete };

// How a step change animates: a spring (response, damping fraction) or, under reduce motion, a
// linear change of 0.01 s, which the onboarding window then drops altogether.
struct OnboardingStepAnimation {
    bool linear = false;
    double seconds = 0;  // linear only
    double response = 0;
    double dampingFraction = 0;

    static OnboardingStepAnimation forReduceMotion(bool reduceMotion);
};

// The step container of the onboarding window: which page is shown, `advance()` to the next one
// and `finish()`, which stores that onboarding is complete and then closes the window. There is
// no way back, and only finishing stores anything: closing the window another way leaves
// `hasCompletedOnboarding` false, so onboarding returns on the next launch. Main thread only.
class OnboardingFlow {
public:
    static constexpr int kTotalSteps = 4;

    // `closeWindow` closes the onboarding window (which releases its open-window reason).
    OnboardingFlow(SettingsManager& settings, std::function<void()> closeWindow,
                   int totalSteps = kTotalSteps);

    int currentStep() const { return currentStep_; }
    int totalSteps() const { return totalSteps_; }
    // The step the label and the progress bar show, counted from 1.
    int shownStep() const { return currentStep_ + 1; }
    OnboardingPage currentPage() const { return pageFor(currentStep_); }
    // Steps 0 to 2 are the welcome, camera and modes pages; any other step the completion page.
    static OnboardingPage pageFor(int step);

    // The next page; on the last page the same as finish().
    void advance();
    // Stores `hasCompletedOnboarding` (written to the defaults at once), then closes the window.
    void finish();

    // After each step change, with the new step.
    Signal<int> stepChanged;

private:
    SettingsManager& settings_;
    std::function<void()> closeWindow_;
    int totalSteps_;
    int currentStep_ = 0;
};

}  // namespace sentrel
