/*
 * Builds the onboarding window's content and swaps step pages whenever the flow reports a new
 * step. The flow's stepChanged drives showStep, which makes a fresh page for the step and keeps
 * the old one in leaving_ while one spring runs from 0 to 1. Each value of the spring goes to
 * layoutPages, which places both pages over the page area and sets their RevealEffect
 * presentation. When the spring finishes, or a newer step interrupts it, endTransition deletes the
 * leaving page and removes the new page's effect.
 */
#include "app/windows/onboarding/OnboardingView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/design/GlassControls.hpp"
#include "app/design/Motion.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/windows/onboarding/OnboardingBlocks.hpp"
#include "app/windows/onboarding/OnboardingMotion.hpp"
#include "app/windows/onboarding/OnboardingPages.hpp"

namespace sentrel {
namespace {

// Null for a null page or for one whose graphics effect is absent or of another type, so
// layoutPages only sizes pages without a RevealEffect.
RevealEffect* revealEffectOf(QWidget* page) {
    return page ? qobject_cast<RevealEffect*>(page->graphicsEffect()) : nullptr;
}

}  // namespace

// The transition spring always takes the full-motion parameters; under suppressed motion showStep
// never starts it.
OnboardingView::OnboardingView(OnboardingEnvironment environment, std::function<void()> closeWindow,
                               QWidget* parent)
    : QWidget(parent),
      env_(std::move(environment)),
      flow_(env_.settings, std::move(closeWindow)),
      background_(new SentrelMeshBackground(!reduceMotion(), this)),
      stepLabel_(new OnboardingStepLabel(flow_.shownStep(), flow_.totalSteps())),
      progressBar_(new OnboardingProgressBar(flow_.shownStep(), flow_.totalSteps())),
      pageArea_(new QWidget),
      transition_(new SpringAnimation(
          OnboardingStepAnimation::forReduceMotion(false).response,
          OnboardingStepAnimation::forReduceMotion(false).dampingFraction, this)) {
    applyGlassControls(*this);
    // Under reduce motion every animation inside the window is dropped.
    suppressMotionUnderReduceMotion(*this);
    setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(kSideMargin, 24, kSideMargin, 0);
    labelRow->addWidget(stepLabel_);
    labelRow->addStretch(1);
    column->addLayout(labelRow);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(kSideMargin, 10, kSideMargin, 0);
    barRow->addWidget(progressBar_);
    column->addLayout(barRow);
    column->addWidget(pageArea_, 1);
    // The background is a child of this widget but not in the layout; lowering it keeps it beneath
    // the label, bar and page area, and resizeEvent gives it the full rect.
    background_->lower();

    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    connect(transition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { layoutPages(value.toDouble()); });
    connect(transition_, &QAbstractAnimation::finished, this, [this] { endTransition(); });

    stepChanged_ = flow_.stepChanged.connect([this](int step) { showStep(step); });
    // The first page comes in without a transition: it has no effect, so layoutPages(1) only sizes
    // it.
    page_ = makePage(flow_.currentStep());
    layoutPages(1);
}

OnboardingView::~OnboardingView() {
    stepChanged_.cancel();
}

bool OnboardingView::isTransitioning() const {
    return transition_->state() == QAbstractAnimation::Running;
}

QWidget* OnboardingView::makePage(int step) {
    // Every page moves the flow on through this callback, and stepChanged then brings it back to
    // showStep.
    const auto advance = [this] { flow_.advance(); };
    QWidget* page = nullptr;
    switch (OnboardingFlow::pageFor(step)) {
        case OnboardingPage::welcome:
            page = new OnboardingStep1Welcome(advance, pageArea_);
            break;
        case OnboardingPage::camera:
            page = new OnboardingStep2Camera(advance, env_, pageArea_);
            break;
        case OnboardingPage::modes:
            page = new OnboardingStep4Modes(advance, env_, pageArea_);
            break;
        case OnboardingPage::complete:
            page = new OnboardingStep5Complete(
                env_, [this] { finish(); }, pageArea_);
            break;
    }
    // Sized at once so the page never shows at its default size before layoutPages runs.
    page->setGeometry(pageArea_->rect());
    page->show();
    return page;
}

void OnboardingView::showStep(int step) {
    stepLabel_->setStep(flow_.shownStep(), flow_.totalSteps());
    progressBar_->setStep(flow_.shownStep());
    // A change while the previous one still runs: the page that was leaving goes at once.
    if (isTransitioning()) {
        transition_->stop();
        endTransition();
    }
    // The current page becomes the leaving one before the new page replaces it.
    leaving_ = page_;
    page_ = makePage(step);
    // Without motion, endTransition deletes the old page now and places the new one at full
    // presentation.
    if (motionSuppressed(*this)) {
        endTransition();
        return;
    }
    for (QWidget* page : {leaving_.data(), page_.data()}) {
        if (page)
            page->setGraphicsEffect(new RevealEffect(page));
    }
    // Starts both pages at progress 0: the new page fully transparent and one page width to the
    // right.
    layoutPages(0);
    transition_->start();
}

// At progress 0.25 in a 520-wide area, the new page gets 0.25 with an x offset of 390 (520 × 0.75)
// and the leaving page gets 0.75 with an offset of −130.
void OnboardingView::layoutPages(qreal progress) {
    const QRect area = pageArea_->rect();
    if (page_) {
        page_->setGeometry(area);
        if (auto* effect = revealEffectOf(page_))
            effect->setPresentation(progress, QPointF(area.width() * (1 - progress), 0), 1);
    }
    if (leaving_) {
        leaving_->setGeometry(area);
        if (auto* effect = revealEffectOf(leaving_))
            effect->setPresentation(1 - progress, QPointF(-area.width() * progress, 0), 1);
    }
}

void OnboardingView::endTransition() {
    if (leaving_) {
        // Hidden before the deferred delete so it is not painted again; the QPointer turns null
        // once it is deleted.
        leaving_->hide();
        leaving_->deleteLater();
        leaving_ = nullptr;
    }
    // With the effect gone the page draws directly and stays at full presentation.
    if (page_ && revealEffectOf(page_))
        page_->setGraphicsEffect(nullptr);
    layoutPages(1);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    // A resize during a transition keeps the pages at the spring's current progress rather than
    // jumping to the end.
    layoutPages(isTransitioning() ? transition_->currentValue().toDouble() : 1);
}

}  // namespace sentrel
