#include "app/design/ReduceMotion.hpp"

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

}  // namespace sentrel
