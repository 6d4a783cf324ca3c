#include "app/shell/PreferencesWindowController.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/design/SentrelMeshBackground.hpp"
#include "app/shell/WindowFrameAutosave.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/SavedWindowFrame.hpp"

namespace sentrel {

PreferencesWindowController::PreferencesWindowController(
    KeyValueStore& defaults, ActivationReasons& activation,
    std::function<QWidget*(QWidget* parent)> makeContent)
    : defaults_(defaults), activation_(activation) {
    // Titled and closable, without minimize or maximize buttons, not resizable.
    panel_ = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowCloseButtonHint);
    panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    panel_->setFixedSize(kWidth, kHeight);
    panel_->setWindowTitle(QStringLiteral("Sentrel"));
    frame_ = std::make_unique<WindowFrameAutosave>(*panel_, defaults_, kAutosaveName);
    frame_->centre();

    // A saved frame of any shape but eight parts is dropped before it could be restored.
    discardMalformedSavedFrame(defaults_, std::string(kSavedFrameKey));
    frame_->restore();

    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (makeContent) {
        if (QWidget* content = makeContent(panel_))
            layout->addWidget(content);
    }
    new PanelWindowEvents(
        *panel_, *frame_, [this] { windowWillClose(); }, this);
}

PreferencesWindowController::~PreferencesWindowController() {
    delete panel_.data();
}

void PreferencesWindowController::showWindow() {
    if (beforeShow_)
        beforeShow_();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void PreferencesWindowController::windowWillClose() {
    activation_.releaseRegularActivation(ActivationReasons::kPreferences);
}

QWidget* makePreferencesPlaceholder(QWidget* parent) {
    return new SentrelMeshBackground(false, parent);
}

}  // namespace sentrel
