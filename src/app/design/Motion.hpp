#pragma once

#include <QEasingCurve>
#include <QVariantAnimation>

namespace sentrel {

// A damped spring released at rest from 0 towards 1, described like the springs of the original
// design: `response` is the period of the undamped oscillation in seconds, `dampingFraction` is
// 1 for critical damping and below 1 for a bounce. Returns the position at `seconds`.
double springProgress(double response, double dampingFraction, double seconds);

// How long the spring takes until it stays within 0.001 of its target.
double springSettlingTime(double response, double dampingFraction);

// A QVariantAnimation of a double whose path follows the spring above (it may overshoot the end
// value) and whose duration is the spring's settling time. It ends exactly on the end value.
class SpringAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    SpringAnimation(double response, double dampingFraction, QObject* parent = nullptr);

    double response() const { return response_; }
    double dampingFraction() const { return dampingFraction_; }

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    double response_;
    double dampingFraction_;
};

// An animation that runs from its start value to its end value and back again, forever: each way
// takes `halfPeriodSeconds` along `curve`. A glow that pulses between two opacities uses it.
class RepeatingReversingAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    RepeatingReversingAnimation(double halfPeriodSeconds, QEasingCurve curve,
                                QObject* parent = nullptr);

    double halfPeriodSeconds() const { return duration() / 2000.0; }

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    QEasingCurve curve_;
};

// The standard ease-in-out timing curve (cubic Bézier 0.42, 0, 0.58, 1).
QEasingCurve easeInOutCurve();

}  // namespace sentrel
