#pragma once

#include <QObject>

class QWidget;

namespace sentrel {

// The process-wide reduce-motion accessibility setting that the components read at each use:
// while it is on, their animations become immediate. The desktop's own animation setting feeds
// it through setOn(); until that source is connected, it starts off unless the environment
// variable SENTREL_REDUCE_MOTION is "1". Main thread only.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    static ReduceMotion& instance();

    bool isOn() const { return on_; }
    void setOn(bool on);

Q_SIGNALS:
    void changed(bool on);

private:
    ReduceMotion();

    bool on_ = false;
};

// Reads the setting; shorthand for ReduceMotion::instance().isOn().
bool reduceMotion();

// A window that drops every animation inside it while reduce motion is on (the onboarding
// window) marks its root widget; motionSuppressed() then holds for every widget in it, and the
// components apply their changes at once, even those that otherwise keep animating under reduce
// motion (the primary button's press).
void suppressMotionUnderReduceMotion(QWidget& root);
bool motionSuppressed(const QWidget& widget);

}  // namespace sentrel
