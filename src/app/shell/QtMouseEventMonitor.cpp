#include "app/shell/QtMouseEventMonitor.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>

namespace sentrel {

QtMouseEventMonitor::QtMouseEventMonitor() {
    QCoreApplication::instance()->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationInactive)
                    run(global_);
            });
}

QtMouseEventMonitor::~QtMouseEventMonitor() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

MouseEventMonitor::Handle QtMouseEventMonitor::addGlobalMonitor(std::function<void()> handler) {
    global_[next_] = std::move(handler);
    return next_++;
}

MouseEventMonitor::Handle QtMouseEventMonitor::addLocalMonitor(std::function<void()> handler) {
    local_[next_] = std::move(handler);
    return next_++;
}

void QtMouseEventMonitor::removeMonitor(Handle handle) {
    global_.erase(handle);
    local_.erase(handle);
}

ScreenPoint QtMouseEventMonitor::mouseLocation() const {
    const QPoint p = QCursor::pos();
    return ScreenPoint{static_cast<double>(p.x()), static_cast<double>(p.y())};
}

bool QtMouseEventMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches every widget it propagates to: only its first delivery, to a window, counts.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)
            run(local_);
    }
    return false;  // passed on unchanged
}

void QtMouseEventMonitor::run(const std::map<Handle, std::function<void()>>& handlers) {
    // A handler may remove monitors: run a copy.
    const auto copy = handlers;
    for (const auto& [handle, handler] : copy)
        handler();
}

}  // namespace sentrel
