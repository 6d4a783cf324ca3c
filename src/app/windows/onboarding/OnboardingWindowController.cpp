#include "app/windows/onboarding/OnboardingWindowController.hpp"

#include <QVBoxLayout>
#include <QWindow>

#include "app/shell/WindowFrameAutosave.hpp"
#include "app/windows/onboarding/OnboardingView.hpp"
#include "core/ports/Application.hpp"
#include "core/shell/ActivationReasons.hpp"

namespace sentrel {

OnboardingWindowController::OnboardingWindowController(OnboardingEnvironment environment,
                                                       KeyValueStore& defaults,
                                                       ActivationReasons& activation,
                                                       Application& application)
    : activation_(activation), application_(application) {
    // Titled and closable, without minimize or maximize buttons, not resizable, above other
    // windows.
    panel_ = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    panel_->setFixedSize(kWidth, kHeight);
    panel_->setWindowTitle(QString());
    // Centred first; a frame saved by an earlier run replaces that, when it is on a screen.
    frame_ = std::make_unique<WindowFrameAutosave>(*panel_, defaults, kAutosaveName);
    frame_->centre();
    frame_->restore();

    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(std::move(environment), [this] {
        if (panel_)
            panel_->close();
    });
    layout->addWidget(view_);
    new PanelWindowEvents(
        *panel_, *frame_, [this] { windowWillClose(); }, this);
}

OnboardingWindowController::~OnboardingWindowController() {
    delete panel_.data();
}

void OnboardingWindowController::show() {
    activation_.acquireRegularActivation(ActivationReasons::kOnboarding);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    application_.activateIgnoringOtherApps();
}

void OnboardingWindowController::yieldToOtherWindows() {
    if (!panel_)
        return;
    // On the shown window's handle: changing the widget's flags would hide and re-create it.
    if (QWindow* handle = panel_->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, false);
    panel_->lower();
}

void OnboardingWindowController::windowWillClose() {
    activation_.releaseRegularActivation(ActivationReasons::kOnboarding);
}

}  // namespace sentrel
