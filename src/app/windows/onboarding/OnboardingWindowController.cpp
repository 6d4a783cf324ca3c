#include "app/windows/onboarding/OnboardingWindowController.hpp"

#include <QEvent>
#include <QMouseEvent>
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
    panel_->installEventFilter(this);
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

void OnboardingWindowController::windowWillClose() {
    activation_.releaseRegularActivation(ActivationReasons::kOnboarding);
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_) {
        switch (event->type()) {
            case QEvent::Close:
                windowWillClose();
                break;
            case QEvent::MouseButtonPress:
                // A press that no control took: the background. Dragging it moves the window.
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    panel_->windowHandle())
                    panel_->windowHandle()->startSystemMove();
                break;
            case QEvent::Move:
                if (panel_->isVisible())
                    frame_->save();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace sentrel
