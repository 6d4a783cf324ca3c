/*
 * Draws a widget faded, shifted and scaled, and animates that look for the onboarding reveals.
 * RevealEffect paints a pixmap of its widget's own rendering under the current opacity, offset and
 * scale. OnboardingReveal reuses the element's RevealEffect, or attaches a new one, and feeds it
 * from a spring running on a progress value from 0 to 1. Each setAppeared call bumps a generation
 * counter, so a delayed start that an earlier call scheduled does nothing once it fires. apply()
 * is the only place where progress becomes the three presentation values.
 */
#include "app/windows/onboarding/OnboardingMotion.hpp"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/design/Motion.hpp"

namespace sentrel {

RevealEffect::RevealEffect(QObject* parent) : QGraphicsEffect(parent) {}

void RevealEffect::setPresentation(qreal opacity, QPointF offset, qreal scale) {
    opacity = std::clamp<qreal>(opacity, 0, 1);
    // An unchanged presentation returns before any repaint is requested.
    if (opacity == opacity_ && offset == offset_ && scale == scale_)
        return;
    // Only offset and scale change the area the effect covers, so only they ask Qt for a new
    // bounding rectangle; an opacity change just repaints.
    const bool moved = offset != offset_ || scale != scale_;
    opacity_ = opacity;
    offset_ = offset;
    scale_ = scale;
    if (moved)
        updateBoundingRect();
    update();
}

QRectF RevealEffect::boundingRectFor(const QRectF& sourceRect) const {
    // A scale below 1 counts as 1, so the area never shrinks below the source. Example: a 100×40
    // source at scale 1.2 gives a 120×48 box on the same centre, moved by the offset and united
    // with the source.
    const qreal grow = std::max<qreal>(1, scale_);
    const QPointF centre = sourceRect.center();
    QRectF scaled(0, 0, sourceRect.width() * grow, sourceRect.height() * grow);
    scaled.moveCenter(centre);
    return scaled.translated(offset_).united(sourceRect);
}

void RevealEffect::draw(QPainter* painter) {
    if (opacity_ <= 0)
        return;
    // Always from the source's own rendering, never through drawSource(): rendering a window into
    // an image draws the source of an effect on a nested widget in the wrong place otherwise.
    QPoint sourceOffset;
    // NoPad makes the pixmap cover exactly the source's own bounds, and sourceOffset tells where
    // it sits in logical coordinates.
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &sourceOffset, NoPad);
    if (pixmap.isNull())
        return;
    const qreal ratio = pixmap.devicePixelRatio();
    // The target is in logical units: a 200×80 pixmap at a device pixel ratio of 2 is drawn into
    // 100×40.
    const QRectF target(QPointF(sourceOffset), QSizeF(pixmap.size()) / ratio);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The offset applies first, and then the scale about the target's centre, so scaling never
    // pulls the element off its shifted place.
    painter->translate(offset_);
    painter->translate(target.center());
    painter->scale(scale_, scale_);
    painter->translate(-target.center());
    painter->drawPixmap(target.topLeft(), pixmap);
    painter->restore();
}

OnboardingReveal::OnboardingReveal(QWidget& element, Motion motion)
    : QObject(&element),
      element_(&element),
      motion_(motion),
      effect_(qobject_cast<RevealEffect*>(element.graphicsEffect())),
      spring_(new SpringAnimation(motion.response, motion.dampingFraction, this)) {
    // An element that draws beyond itself brings a reveal effect of its own.
    if (!effect_) {
        // The effect is parented to the element, and the reveal itself is parented to the element
        // too, so both go when the element is destroyed.
        effect_ = new RevealEffect(&element);
        element.setGraphicsEffect(effect_);
    }
    spring_->setStartValue(0.0);
    spring_->setEndValue(1.0);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { apply(value.toDouble()); });
    // Starting at progress 0 hides the element at once, before any show.
    apply(0);
}

void OnboardingReveal::setAppeared(bool appeared, bool animated) {
    if (appeared == appeared_)
        return;
    appeared_ = appeared;
    // Raising the generation voids any start that an earlier call still has waiting on its timer.
    ++generation_;
    spring_->stop();
    const qreal target = appeared ? 1 : 0;
    if (!animated) {
        apply(target);
        return;
    }
    const int generation = generation_;
    // The spring starts from wherever the element is now, so reversing midway carries on smoothly
    // instead of jumping to an end.
    const double from = progress_;
    // The delay is in seconds and the timer in milliseconds: a delay of 0.3 waits 300 ms.
    QTimer::singleShot(static_cast<int>(std::lround(motion_.delaySeconds * 1000)), this,
                       [this, generation, from, target] {
                           if (generation != generation_)
                               return;
                           spring_->setStartValue(from);
                           spring_->setEndValue(target);
                           spring_->start();
                       });
}

void OnboardingReveal::apply(qreal progress) {
    progress_ = progress;
    const qreal opacity = std::clamp<qreal>(progress, 0, 1);
    // With a distance of 16 the element sits 16 points lower at progress 0 and in place at 1. A
    // spring overshoot past 1 nudges it slightly upward, while opacity stays clamped.
    const QPointF offset(0, motion_.distance * (1 - progress));
    // Scale goes linearly from motion_.scale to 1: with a scale of 0.7, progress 0.5 gives 0.85.
    const qreal scale = motion_.scale + (1 - motion_.scale) * progress;
    effect_->setPresentation(opacity, offset, scale);
}

}  // namespace sentrel
