#include "app/shell/QtApplication.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace sentrel {

QtApplication::QtApplication() = default;

void QtApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    Q_EMIT activationPolicyChanged(policy);
}

void QtApplication::activateIgnoringOtherApps() {
    // On X11 an application becomes active through one of its windows: the newest visible
    // ordinary window takes the focus (the desktop may still refuse to steal it).
    QWidget* target = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window)
            target = widget;
    }
    if (target) {
        target->raise();
        target->activateWindow();
    }
}

void QtApplication::terminate() {
    QCoreApplication::quit();
}

Subscription QtApplication::observeDidBecomeActive(std::function<void()> handler) {
    auto connection = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                              [handler = std::move(handler)](Qt::ApplicationState state) {
                                  if (state == Qt::ApplicationActive)
                                      handler();
                              });
    return Subscription([connection] { QObject::disconnect(connection); });
}

}  // namespace sentrel
