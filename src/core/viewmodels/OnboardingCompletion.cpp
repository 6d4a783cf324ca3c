#include "core/viewmodels/OnboardingCompletion.hpp"

namespace sentrel {

std::string_view onboardingCompletionSentence(CameraAuthorizationStatus cameraAccess,
                                              bool isMonitoring) {
    if (cameraAccess != CameraAuthorizationStatus::authorized)
        return "Setup saved. Enable camera access in System Settings to start monitoring.";
    if (isMonitoring)
        return "Sentrel monitors from the menu bar during your active hours.";
    return "Setup saved. Check monitoring status and your active hours in the menu bar.";
}

CompletionReveal::CompletionReveal(std::shared_ptr<Executor> main, Setter set)
    : main_(std::move(main)), set_(std::make_shared<Setter>(std::move(set))) {}

CompletionReveal::~CompletionReveal() {
    for (const auto& handle : pending_)
        handle.cancel();
}

void CompletionReveal::start(bool reduceMotion) {
    if (reduceMotion) {
        for (const auto& step : kCompletionRevealSchedule)
            (*set_)(step.flag);
        return;
    }
    for (const auto& step : kCompletionRevealSchedule) {
        pending_.push_back(main_->postAfter(Seconds{step.delaySeconds},
                                            [weak = std::weak_ptr<Setter>(set_), flag = step.flag] {
                                                if (auto set = weak.lock())
                                                    (*set)(flag);
                                            }));
    }
}

}  // namespace sentrel
