#include "app/shell/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace sentrel {

QtMainExecutor::QtMainExecutor(std::string label)
    : label_(std::move(label)), context_(new QObject) {}

QtMainExecutor::~QtMainExecutor() {
    shutdown();
}

void QtMainExecutor::shutdown() {
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = std::exchange(context_, nullptr);
    }
    delete context;
}

CancelHandle QtMainExecutor::post(Work work) {
    return schedule(Seconds::zero(), std::move(work));
}

CancelHandle QtMainExecutor::postAfter(Seconds delay, Work work) {
    return schedule(delay, std::move(work));
}

CancelHandle QtMainExecutor::schedule(Seconds delay, Work work) {
    auto handle = CancelHandle::make();
    auto run = [handle, work = std::move(work)]() mutable {
        if (!handle.isCancelled())
            work();
    };
    // Whole milliseconds, rounded up so that work never runs before its time.
    const auto milliseconds = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(std::max(delay.count(), 0.0) * 1000.0)));
    std::lock_guard lock(mutex_);
    if (!context_)
        return handle;  // shut down: dropped
    QObject* context = context_;
    if (milliseconds.count() == 0) {
        QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
        return handle;
    }
    if (isCurrent()) {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(run));
        return handle;
    }
    // Timers belong to the thread that starts them: start this one on the main thread.
    QMetaObject::invokeMethod(
        context,
        [context, milliseconds, run = std::move(run)]() mutable {
            QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(run));
        },
        Qt::QueuedConnection);
    return handle;
}

bool QtMainExecutor::isCurrent() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace sentrel
