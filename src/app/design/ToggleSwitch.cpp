#include "app/design/ToggleSwitch.hpp"

#include <QEasingCurve>
#include <QPainter>
#include <QStyleOption>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/Shapes.hpp"

namespace sentrel {
namespace {

constexpr qreal kKnobInset = 1.5;
constexpr qreal kOffTrackOpacity = 0.16;
constexpr qreal kDisabledOpacity = 0.5;

QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

}  // namespace

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent), knobAnimation_(new QVariantAnimation(this)) {
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    knobAnimation_->setDuration(kKnobMilliseconds);
    knobAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(knobAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knob_ = value.toDouble();
        update();
    });
}

void ToggleSwitch::setLabelHidden(bool hidden) {
    if (hidden == labelHidden_)
        return;
    labelHidden_ = hidden;
    updateGeometry();
    update();
}

QColor ToggleSwitch::onColor() const {
    return onColor_.value_or(palette().color(QPalette::Highlight));
}

void ToggleSwitch::setOnColor(std::optional<QColor> color) {
    onColor_ = std::move(color);
    update();
}

QSize ToggleSwitch::sizeHint() const {
    if (labelHidden_ || text().isEmpty())
        return {kTrackWidth, kTrackHeight};
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + kLabelSpacing + kTrackWidth,
            std::max(kTrackHeight, metrics.height())};
}

QSize ToggleSwitch::minimumSizeHint() const {
    return sizeHint();
}

void ToggleSwitch::checkStateSet() {
    // Also called for the user's own toggle when it comes through click(): that one slides.
    if (!userToggling_)
        moveKnob(false);
}

void ToggleSwitch::nextCheckState() {
    userToggling_ = true;
    QAbstractButton::nextCheckState();
    userToggling_ = false;
    moveKnob(!reduceMotion());
}

void ToggleSwitch::moveKnob(bool animated) {
    const qreal target = isChecked() ? 1 : 0;
    knobAnimation_->stop();
    if (!animated) {
        knob_ = target;
        update();
        return;
    }
    knobAnimation_->setStartValue(knob_);
    knobAnimation_->setEndValue(target);
    knobAnimation_->start();
}

QRectF ToggleSwitch::trackRect() const {
    // The switch sits at the trailing edge, centred vertically, whatever width it is given.
    const qreal x = layoutDirection() == Qt::RightToLeft ? 0 : width() - kTrackWidth;
    return {x, (height() - kTrackHeight) / 2.0, qreal(kTrackWidth), qreal(kTrackHeight)};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);

    if (!labelHidden_ && !text().isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        QRect labelRect = rect();
        const int switchSpace = kTrackWidth + kLabelSpacing;
        if (layoutDirection() == Qt::RightToLeft)
            labelRect.setLeft(switchSpace);
        else
            labelRect.setRight(width() - switchSpace);
        painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeading,
                         fontMetrics().elidedText(text(), Qt::ElideRight, labelRect.width()));
    }

    const QRectF track = trackRect();
    const QColor offColor = withOpacity(QColor(Qt::white), kOffTrackOpacity);
    const qreal position = std::clamp<qreal>(knob_, 0, 1);
    painter.fillPath(capsule(track), mix(offColor, onColor(), position));

    const qreal diameter = kTrackHeight - 2 * kKnobInset;
    const qreal travel = kTrackWidth - 2 * kKnobInset - diameter;
    const qreal along = layoutDirection() == Qt::RightToLeft ? 1 - position : position;
    const QRectF knob(track.left() + kKnobInset + travel * along, track.top() + kKnobInset,
                      diameter, diameter);
    // A soft contact shadow under the knob, kept inside the track.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(knob);

    if (showsFocusRing(*this))
        drawFocusRing(painter, track, kTrackHeight / 2.0, palette().color(QPalette::Highlight));
}

}  // namespace sentrel
