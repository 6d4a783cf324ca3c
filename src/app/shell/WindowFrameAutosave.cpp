/*
 * Remembers and restores where a Qt window stands through a key-value store, and watches a panel
 * window's events. restore() collects the available area of every attached screen and lets
 * restorableSavedFrame decide whether the saved frame still fits. save() stores the window's
 * position and size together with its screen's available area, formatted by SavedWindowFrame.
 * PanelWindowEvents holds a reference to one WindowFrameAutosave and calls save() on each move of
 * the shown panel, so that autosave must outlive it.
 */
#include "app/shell/WindowFrameAutosave.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <vector>

#include "core/shell/SavedWindowFrame.hpp"

namespace sentrel {
namespace {

// lround rounds halves away from zero, so an x of 10.5 becomes 11 and -10.5 becomes -11.
QRect toRect(const ScreenRect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

ScreenRect toScreenRect(const QRect& r) {
    return ScreenRect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                      static_cast<double>(r.width()), static_cast<double>(r.height())};
}

}  // namespace

WindowFrameAutosave::WindowFrameAutosave(QWidget& window, KeyValueStore& defaults,
                                         std::string autosaveName)
    : window_(&window), defaults_(defaults), key_(SavedWindowFrame::defaultsKey(autosaveName)) {}

void WindowFrameAutosave::centre() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !window_)
        return;
    const QRect available = screen->availableGeometry();
    // Puts the window's centre on the area's centre: for an area of 0,0 1920x1040 (QRect centre
    // 959,519) and an 800x600 window the window moves to 559,219.
    window_->move(available.center() - QPoint(window_->width() / 2, window_->height() / 2));
}

bool WindowFrameAutosave::restore() {
    if (!window_)
        return false;
    // With no screen attached the list is empty, and the saved frame cannot match any area.
    std::vector<ScreenRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(toScreenRect(screen->availableGeometry()));
    const auto frame = restorableSavedFrame(defaults_, key_, screens);
    if (!frame)
        return false;
    // Only the saved top-left is applied; the window keeps its current size.
    window_->move(toRect(*frame).topLeft());
    return true;
}

void WindowFrameAutosave::save() {
    if (!window_)
        return;
    QScreen* screen = window_->screen();
    // A window without a screen stores a null rectangle, all zeros, as its screen area.
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const SavedWindowFrame frame{toScreenRect(QRect(window_->pos(), window_->size())),
                                 toScreenRect(available)};
    defaults_.set(key_, frame.format());
}

PanelWindowEvents::PanelWindowEvents(QWidget& panel, WindowFrameAutosave& frame,
                                     std::function<void()> willClose, QObject* parent)
    : QObject(parent), panel_(&panel), frame_(frame), willClose_(std::move(willClose)) {
    panel.installEventFilter(this);
}

bool PanelWindowEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_) {
        switch (event->type()) {
            case QEvent::Close:
                if (willClose_)
                    willClose_();
                break;
            case QEvent::MouseButtonPress: {
                // A press that no control took: the background. It moves the window only once
                // the pointer has dragged it: a move started on the press alone could keep the
                // window on the pointer after a click (a release the window manager never sees).
                const auto* press = static_cast<QMouseEvent*>(event);
                if (press->button() == Qt::LeftButton)
                    pressedAt_ = press->globalPosition().toPoint();
                break;
            }
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                // A move without a recorded press, or with the left button no longer down, drops
                // the press, so a later move cannot start a drag.
                if (!pressedAt_ || !(move->buttons() & Qt::LeftButton)) {
                    pressedAt_.reset();
                    break;
                }
                const QPoint travelled = move->globalPosition().toPoint() - *pressedAt_;
                // With a drag distance of 10, a travel of (6,5) has length 11 and starts the move;
                // a travel of (4,5) has length 9 and waits.
                if (travelled.manhattanLength() >= QApplication::startDragDistance()) {
                    // Cleared before starting, so one drag starts one move only.
                    pressedAt_.reset();
                    if (startMove_)
                        startMove_();
                    else if (panel_->windowHandle())
                        panel_->windowHandle()->startSystemMove();
                }
                break;
            }
            case QEvent::MouseButtonRelease:
                pressedAt_.reset();
                break;
            case QEvent::Move:
                // Moves of a hidden window, such as the move restore() makes before the window is
                // shown, are not stored.
                if (panel_->isVisible())
                    frame_.save();
                break;
            default:
                break;
        }
    }
    // The filter never consumes an event, so the panel still handles each one itself.
    return QObject::eventFilter(watched, event);
}

}  // namespace sentrel
