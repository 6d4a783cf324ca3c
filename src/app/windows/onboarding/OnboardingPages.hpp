#pragma once

// The four pages of onboarding, shown one at a time below the step label and progress bar: the
// welcome page, the camera access page, the choice of modes and the completion page. Each page is
// made afresh when its step is entered, so its reveal and view state start anew.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/windows/onboarding/OnboardingEnvironment.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/OnboardingCameraPage.hpp"
#include "core/viewmodels/OnboardingCompletion.hpp"
#include "core/viewmodels/OnboardingModes.hpp"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace sentrel {

class CameraAccessHelp;
class GlassPrimaryButton;
class GlassSegmentedControl;
class HintRow;
class MirelHeroView;
class ModeCard;
class OnboardingReveal;
class PermissionStatusRow;
class SpacedText;
class SpringAnimation;

// Step 1: the mascot, what Sentrel does, and "Get Started". Its parts come in one after the other
// when the page first comes on screen: hero, title, subtitle, features, button.
class OnboardingStep1Welcome : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingStep1Welcome(std::function<void()> advance, QWidget* parent = nullptr);
    ~OnboardingStep1Welcome() override;

    bool appeared() const { return appeared_; }
    // The reveals in the order the parts come in.
    const std::vector<OnboardingReveal*>& reveals() const { return reveals_; }
    GlassPrimaryButton& getStartedButton() const { return *button_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> advance_;
    bool appeared_ = false;
    std::vector<OnboardingReveal*> reveals_;
    GlassPrimaryButton* button_ = nullptr;
};

// Step 2: camera access. Shows the authorization as it now is and the buttons it allows
// (continue, request access, open the desktop's camera privacy settings, skip). It reads the
// authorization again when it comes on screen, whenever a window of the application becomes the
// focus window, and after a request.
class OnboardingStep2Camera : public QWidget {
    Q_OBJECT
public:
    OnboardingStep2Camera(std::function<void()> advance, OnboardingEnvironment environment,
                          QWidget* parent = nullptr);
    ~OnboardingStep2Camera() override;

    OnboardingCameraPage& model() const { return *model_; }
    PermissionStatusRow& permissionRow() const { return *row_; }
    // The divider and hint shown while access is blocked.
    QWidget& blockedHint() const { return *hint_; }
    // What to do about a refused camera; shown by "Open Settings".
    CameraAccessHelp& accessHelp() const { return *accessHelp_; }
    // The buttons as shown, top to bottom.
    std::vector<QAbstractButton*> buttons() const;

    void openCameraSettings();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    std::function<void()> advance_;
    OnboardingEnvironment env_;
    std::shared_ptr<OnboardingCameraPage> model_;
    PermissionStatusRow* row_ = nullptr;
    CameraAccessHelp* accessHelp_ = nullptr;
    QWidget* hint_ = nullptr;
    QVBoxLayout* buttonColumn_ = nullptr;
    std::vector<QAbstractButton*> buttons_;
    std::vector<QWidget*> buttonBoxes_;
    std::vector<OnboardingCameraButton> shownButtons_;
    Subscription modelChanged_;
};

// Step 3: Watch and Shield, the automation set-up button and the sensitivity timer. Every choice
// is stored at once; the bottom button reads "Continue" once a mode is on, else "Skip for Now".
class OnboardingStep4Modes : public QWidget {
    Q_OBJECT
public:
    OnboardingStep4Modes(std::function<void()> advance, OnboardingEnvironment environment,
                         QWidget* parent = nullptr);
    ~OnboardingStep4Modes() override;

    ModeCard& watchCard() const { return *watch_; }
    ModeCard& shieldCard() const { return *shield_; }
    GlassSegmentedControl& timerControl() const { return *timer_; }
    QPushButton& permissionsButton() const { return *permissions_; }
    GlassPrimaryButton& continueButton() const { return *continue_; }

    void render();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRender();
    QWidget* buildTimerCard();

    std::function<void()> advance_;
    OnboardingEnvironment env_;
    OnboardingModes modes_;
    ModeCard* watch_ = nullptr;
    ModeCard* shield_ = nullptr;
    GlassSegmentedControl* timer_ = nullptr;
    QPushButton* permissions_ = nullptr;
    GlassPrimaryButton* continue_ = nullptr;
    bool renderPending_ = false;
    SubscriptionBag subscriptions_;
};

// The completion page's check mark: a green glow, a green badge and the check, growing in when it
// appears (the whole mark along a spring, the glow easing out over 0.6 s, the check along its own
// spring after 0.15 s).
class CompletionCheckMark : public QWidget {
    Q_OBJECT
public:
    explicit CompletionCheckMark(QWidget* parent = nullptr);

    void setAppeared(bool appeared, bool animated);
    bool appeared() const { return appeared_; }
    qreal markScale() const;
    qreal glowOpacity() const;
    qreal checkOpacity() const;

    static constexpr int kGlowSize = 120;
    static constexpr int kBadgeSize = 88;
    static constexpr qreal kGlowBlur = 16;
    // Room around the glow for its blur.
    static constexpr int kSide = 150;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool appeared_ = false;
    qreal scale_ = 0;
    qreal glow_ = 0;
    qreal check_ = 0;
    SpringAnimation* scaleSpring_;
    QVariantAnimation* glowEase_;
    SpringAnimation* checkSpring_;
    int generation_ = 0;
};

// Step 4: the check mark, "You're All Set", a sentence on what now happens (it follows the camera
// authorization and monitoring while the page is shown), three hints and the button that finishes
// onboarding.
class OnboardingStep5Complete : public QWidget {
    Q_OBJECT
public:
    OnboardingStep5Complete(OnboardingEnvironment environment, std::function<void()> finish,
                            QWidget* parent = nullptr);
    ~OnboardingStep5Complete() override;

    bool flag(CompletionRevealFlag flag) const;
    CompletionCheckMark& checkMark() const { return *check_; }
    SpacedText& statusSentence() const { return *sentence_; }
    std::vector<HintRow*> hints() const { return hints_; }
    GlassPrimaryButton& finishButton() const { return *button_; }
    // The reveals of the title, sentence, hints and button.
    const std::vector<OnboardingReveal*>& reveals() const { return reveals_; }

    void render();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setFlag(CompletionRevealFlag flag);
    void scheduleRender();

    OnboardingEnvironment env_;
    std::function<void()> finish_;
    bool checkAppeared_ = false;
    bool textAppeared_ = false;
    bool hintsAppeared_ = false;
    bool buttonAppeared_ = false;
    bool started_ = false;
    CompletionCheckMark* check_ = nullptr;
    SpacedText* sentence_ = nullptr;
    std::vector<HintRow*> hints_;
    GlassPrimaryButton* button_ = nullptr;
    std::vector<OnboardingReveal*> reveals_;
    std::unique_ptr<CompletionReveal> reveal_;
    bool renderPending_ = false;
    SubscriptionBag subscriptions_;
};

}  // namespace sentrel
