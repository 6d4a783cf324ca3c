#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel {

// The completion page's status sentence: what the camera authorization and monitoring mean now.
std::string_view onboardingCompletionSentence(CameraAuthorizationStatus cameraAccess,
                                              bool isMonitoring);

// The four parts of the completion page that come in one after the other.
enum class CompletionRevealFlag { checkAppeared, textAppeared, hintsAppeared, buttonAppeared };

struct CompletionRevealStep {
    CompletionRevealFlag flag;
    double delaySeconds;
};

// When each part comes in, counted from the moment the page comes on screen: the check mark
// after 0.05 s, the texts after 0.2 s, the hints after 0.35 s and the button after 0.5 s.
inline constexpr std::array<CompletionRevealStep, 4> kCompletionRevealSchedule{{
    {CompletionRevealFlag::checkAppeared, 0.05},
    {CompletionRevealFlag::textAppeared, 0.2},
    {CompletionRevealFlag::hintsAppeared, 0.35},
    {CompletionRevealFlag::buttonAppeared, 0.5},
}};

// The completion page's reveal. start() sets the four flags through `set`: under reduce motion
// all at once, in schedule order; otherwise each on `main` at its delay, all scheduled at that
// moment. Work still waiting when the reveal is destroyed (the page went) does not run. Main
// thread only.
class CompletionReveal {
public:
    using Setter = std::function<void(CompletionRevealFlag)>;

    CompletionReveal(std::shared_ptr<Executor> main, Setter set);
    ~CompletionReveal();
    CompletionReveal(const CompletionReveal&) = delete;
    CompletionReveal& operator=(const CompletionReveal&) = delete;

    void start(bool reduceMotion);

private:
    std::shared_ptr<Executor> main_;
    std::shared_ptr<Setter> set_;
    std::vector<CancelHandle> pending_;
};

}  // namespace sentrel
