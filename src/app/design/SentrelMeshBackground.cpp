#include "app/design/SentrelMeshBackground.hpp"

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include "app/design/Color.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"

namespace sentrel {
namespace {

struct GlowRange {
    qreal restOpacity;
    qreal breathOpacity;
    qreal restRadius;
    qreal breathRadius;
};

constexpr GlowRange kTopLeading{0.18, 0.3, 260, 320};
constexpr GlowRange kBottomTrailing{0.11, 0.2, 200, 260};

SentrelMeshBackground::Glow glowAt(const GlowRange& range, qreal level) {
    return {range.restOpacity + (range.breathOpacity - range.restOpacity) * level,
            range.restRadius + (range.breathRadius - range.restRadius) * level};
}

void paintGlow(QPainter& painter, const QRectF& area, QPointF center, const QColor& color,
               SentrelMeshBackground::Glow glow) {
    QRadialGradient gradient(center, glow.radius);
    // Fading to the same colour at zero opacity, not to transparent black, keeps the edge clean.
    gradient.setColorAt(0, withOpacity(color, glow.opacity));
    gradient.setColorAt(1, withOpacity(color, 0));
    painter.fillRect(area, gradient);
}

}  // namespace

SentrelMeshBackground::SentrelMeshBackground(bool animated, QWidget* parent)
    : QWidget(parent),
      animated_(animated),
      easing_(easeInOutCurve()),
      breathing_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One loop is a breath in and out; the symmetric ease makes the way back its mirror image.
    breathing_->setStartValue(0.0);
    breathing_->setEndValue(1.0);
    breathing_->setDuration(2 * kBreathMilliseconds);
    breathing_->setLoopCount(-1);
    connect(breathing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal phase = value.toDouble();
        const qreal along = phase <= 0.5 ? phase * 2 : (1 - phase) * 2;
        level_ = easing_.valueForProgress(along);
        update();
    });
}

SentrelMeshBackground::Glow SentrelMeshBackground::topLeadingGlow() const {
    return glowAt(kTopLeading, level_);
}

SentrelMeshBackground::Glow SentrelMeshBackground::bottomTrailingGlow() const {
    return glowAt(kBottomTrailing, level_);
}

void SentrelMeshBackground::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startBreathing();
}

void SentrelMeshBackground::hideEvent(QHideEvent* event) {
    stopBreathing();
    QWidget::hideEvent(event);
}

void SentrelMeshBackground::startBreathing() {
    if (!animated_)
        return;
    breathe_ = true;
    breathing_->stop();
    level_ = 0;
    breathing_->start();
}

void SentrelMeshBackground::stopBreathing() {
    breathing_->stop();
    breathe_ = false;
    level_ = 0;
    update();
}

void SentrelMeshBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = rect();
    painter.fillRect(area, Palette::background());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QPointF topLeading = rightToLeft ? area.topRight() : area.topLeft();
    const QPointF bottomTrailing = rightToLeft ? area.bottomLeft() : area.bottomRight();
    paintGlow(painter, area, topLeading, colorFromHex(u"8B5CF6"), topLeadingGlow());
    paintGlow(painter, area, bottomTrailing, colorFromHex(u"4F46E5"), bottomTrailingGlow());
}

}  // namespace sentrel
