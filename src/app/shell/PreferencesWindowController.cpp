#include "app/shell/PreferencesWindowController.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "app/design/SentrelMeshBackground.hpp"
#include "core/settings/DefaultsReads.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/SavedWindowFrame.hpp"

namespace sentrel {
namespace {

QRect toRect(const ScreenRect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

ScreenRect toScreenRect(const QRect& r) {
    return ScreenRect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                      static_cast<double>(r.width()), static_cast<double>(r.height())};
}

}  // namespace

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
    centre();

    // A saved frame of any shape but eight parts is dropped before it could be restored.
    const auto key = std::string(kSavedFrameKey);
    discardMalformedSavedFrame(defaults_, key);
    restoreSavedFrame();

    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (makeContent) {
        if (QWidget* content = makeContent(panel_))
            layout->addWidget(content);
    }
    panel_->installEventFilter(this);
}

PreferencesWindowController::~PreferencesWindowController() {
    delete panel_.data();
}

void PreferencesWindowController::centre() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    panel_->move(available.center() - QPoint(kWidth / 2, kHeight / 2));
}

bool PreferencesWindowController::restoreSavedFrame() {
    const auto text = stringRead(defaults_, std::string(kSavedFrameKey));
    if (!text)
        return false;
    const auto saved = SavedWindowFrame::parse(*text);
    if (!saved)
        return false;
    // Only a position that is still on a screen replaces the centring.
    const QRect frame = toRect(saved->window);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            panel_->move(frame.topLeft());
            return true;
        }
    }
    return false;
}

void PreferencesWindowController::saveFrame() {
    QScreen* screen = panel_->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const SavedWindowFrame frame{toScreenRect(QRect(panel_->pos(), panel_->size())),
                                 toScreenRect(available)};
    defaults_.set(std::string(kSavedFrameKey), frame.format());
}

void PreferencesWindowController::showWindow() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void PreferencesWindowController::windowWillClose() {
    activation_.releaseRegularActivation(ActivationReasons::kPreferences);
}

bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_) {
        switch (event->type()) {
            case QEvent::Close:
                windowWillClose();
                break;
            case QEvent::MouseButtonPress:
                // A press that no control took: the background. Dragging it moves the panel.
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    panel_->windowHandle())
                    panel_->windowHandle()->startSystemMove();
                break;
            case QEvent::Move:
                if (panel_->isVisible())
                    saveFrame();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget* makePreferencesPlaceholder(QWidget* parent) {
    return new SentrelMeshBackground(false, parent);
}

}  // namespace sentrel
