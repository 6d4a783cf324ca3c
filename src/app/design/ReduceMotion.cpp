#include "app/design/ReduceMotion.hpp"

#include <QWidget>
#include <QtGlobal>

namespace sentrel {

ReduceMotion::ReduceMotion() : on_(qEnvironmentVariable("SENTREL_REDUCE_MOTION") == u"1") {}

ReduceMotion& ReduceMotion::instance() {
    static ReduceMotion setting;
    return setting;
}

void ReduceMotion::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    Q_EMIT changed(on_);
}

bool reduceMotion() {
    return ReduceMotion::instance().isOn();
}

namespace {
constexpr const char* kSuppressesMotion = "sentrelSuppressesMotion";
}  // namespace

void suppressMotionUnderReduceMotion(QWidget& root) {
    root.setProperty(kSuppressesMotion, true);
}

bool motionSuppressed(const QWidget& widget) {
    if (!reduceMotion())
        return false;
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        if (w->property(kSuppressesMotion).toBool())
            return true;
    }
    return false;
}

}  // namespace sentrel
