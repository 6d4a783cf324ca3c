#include "app/design/Motion.hpp"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sentrel {
namespace {

constexpr double kSettledWithin = 0.001;

}  // namespace

double springProgress(double response, double dampingFraction, double seconds) {
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    double displacement = 0;  // from the target, starting at 1 with no velocity
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        displacement =
            std::exp(-zeta * omega * seconds) *
            (std::cos(damped * seconds) + (zeta * omega / damped) * std::sin(damped * seconds));
    } else if (zeta == 1) {
        displacement = std::exp(-omega * seconds) * (1 + omega * seconds);
    } else {
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root;
        const double r2 = -zeta * omega - root;
        displacement = (r2 * std::exp(r1 * seconds) - r1 * std::exp(r2 * seconds)) / (r2 - r1);
    }
    return 1 - displacement;
}

double springSettlingTime(double response, double dampingFraction) {
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta > 0 && zeta < 1) {
        // The oscillation stays inside its envelope, so the envelope's crossing bounds it.
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double amplitude = 1 + zeta * omega / damped;
        return std::log(amplitude / kSettledWithin) / (zeta * omega);
    }
    if (zeta == 0)
        return 10;  // an undamped spring never settles; cut it off
    // Critically and over-damped springs approach monotonically: step until close enough.
    double seconds = 0;
    while (1 - springProgress(response, zeta, seconds) > kSettledWithin && seconds < 10)
        seconds += 0.001;
    return seconds;
}

SpringAnimation::SpringAnimation(double response, double dampingFraction, QObject* parent)
    : QVariantAnimation(parent), response_(response), dampingFraction_(dampingFraction) {
    setDuration(static_cast<int>(std::ceil(springSettlingTime(response, dampingFraction) * 1000)));
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to,
                                       qreal progress) const {
    if (progress >= 1)
        return to;
    const double start = from.toDouble();
    const double end = to.toDouble();
    const double seconds = progress * duration() / 1000.0;
    return start + (end - start) * springProgress(response_, dampingFraction_, seconds);
}

RepeatingReversingAnimation::RepeatingReversingAnimation(double halfPeriodSeconds,
                                                         QEasingCurve curve, QObject* parent)
    : QVariantAnimation(parent), curve_(std::move(curve)) {
    // One loop is there and back; the curve is applied to each half.
    setDuration(static_cast<int>(std::lround(2 * halfPeriodSeconds * 1000)));
    setLoopCount(-1);
}

QVariant RepeatingReversingAnimation::interpolated(const QVariant& from, const QVariant& to,
                                                   qreal progress) const {
    const qreal way = progress < 0.5 ? progress * 2 : (1 - progress) * 2;
    const double start = from.toDouble();
    const double end = to.toDouble();
    return start + (end - start) * curve_.valueForProgress(way);
}

QEasingCurve easeInOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace sentrel
