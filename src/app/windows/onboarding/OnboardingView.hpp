#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/windows/onboarding/OnboardingEnvironment.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/OnboardingFlow.hpp"

class QVariantAnimation;

namespace sentrel {

class OnboardingProgressBar;
class OnboardingStepLabel;
class SentrelMeshBackground;
class SpringAnimation;

// The onboarding window's content, 520 x 600: the breathing background, the step label and the
// progress bar, and below them the page of the current step. `advance()` moves to the next page:
// the new page slides in from the trailing edge while the old one slides out to the leading
// edge, both fading, along a spring (response 0.45 s, damping 0.85). `finish()` stores that
// onboarding is complete and closes the window. Under reduce motion nothing in the window
// animates: the background rests and pages change at once. Main thread only.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // `closeWindow` closes the onboarding window.
    OnboardingView(OnboardingEnvironment environment, std::function<void()> closeWindow,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    void advance() { flow_.advance(); }
    void finish() { flow_.finish(); }

    const OnboardingFlow& flow() const { return flow_; }
    // The page of the current step (a new instance on every step).
    QWidget* page() const { return page_; }
    OnboardingStepLabel& stepLabel() const { return *stepLabel_; }
    OnboardingProgressBar& progressBar() const { return *progressBar_; }
    SentrelMeshBackground& background() const { return *background_; }
    // Whether a page change is under way.
    bool isTransitioning() const;

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 600;
    static constexpr int kSideMargin = 32;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makePage(int step);
    void showStep(int step);
    void layoutPages(qreal progress);
    void endTransition();

    OnboardingEnvironment env_;
    OnboardingFlow flow_;
    SentrelMeshBackground* background_;
    OnboardingStepLabel* stepLabel_;
    OnboardingProgressBar* progressBar_;
    QWidget* pageArea_;
    QPointer<QWidget> page_;
    QPointer<QWidget> leaving_;
    SpringAnimation* transition_;
    Subscription stepChanged_;
};

}  // namespace sentrel
