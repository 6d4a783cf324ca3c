#include "core/viewmodels/OnboardingModes.hpp"

#include "core/settings/SettingsManager.hpp"
#include "core/settings/TimerSelection.hpp"
#include "core/viewmodels/OnboardingTexts.hpp"

namespace sentrel {

OnboardingModes::OnboardingModes(SettingsManager& settings) : settings_(settings) {}

std::string_view OnboardingModes::continueLabel() const {
    return settings_.watchModeEnabled.get() || settings_.shieldModeEnabled.get()
               ? onboarding_text::kContinue
               : onboarding_text::kSkipForNow;
}

int OnboardingModes::timerSelection() const {
    return settings_.sensitivityTimerPreset.get();
}

void OnboardingModes::setTimerSelection(int seconds) {
    sentrel::setTimerSelection(settings_, seconds);
}

void OnboardingModes::pageAppeared() {
    lastPreset_.reset();
    // The first delivery is the value on appearing: it only sets the baseline. Every assignment
    // notifies, also of an equal value, so only a different value counts as a change.
    presetWatch_ = settings_.sensitivityTimerPreset.publisher().sink([this](const int& preset) {
        const bool changed = lastPreset_ && *lastPreset_ != preset;
        lastPreset_ = preset;
        if (changed)
            settings_.useCustomTimer = false;
    });
}

void OnboardingModes::pageDisappeared() {
    presetWatch_.cancel();
    lastPreset_.reset();
}

}  // namespace sentrel
