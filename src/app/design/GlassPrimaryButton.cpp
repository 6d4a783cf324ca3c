#include "app/design/GlassPrimaryButton.hpp"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/Motion.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

constexpr qreal kHighlightOpacity = 0.15;
constexpr qreal kBorderOpacity = 0.25;
constexpr qreal kBorderWidth = 0.75;
constexpr qreal kDisabledOpacity = 0.5;

QFont labelFont() {
    return systemFont(GlassPrimaryButton::kLabelSize, QFont::DemiBold);
}

}  // namespace

GlassPrimaryButton::GlassPrimaryButton(const QString& label, std::optional<QString> icon,
                                       const QColor& color, bool fullWidth,
                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      icon_(std::move(icon)),
      color_(color),
      fullWidth_(fullWidth),
      action_(std::move(action)),
      spring_(new SpringAnimation(kSpringResponse, kSpringDamping, this)),
      shadow_(new ShadowEffect(this)) {
    setText(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(fullWidth_ ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGraphicsEffect(shadow_);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    connect(spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pressAmount_ = value.toDouble();
        updateShadow();
        update();
    });
    connect(&ReduceMotion::instance(), &ReduceMotion::changed, this, [this] { update(); });
    updateShadow();
}

void GlassPrimaryButton::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

void GlassPrimaryButton::setIconSymbol(std::optional<QString> icon) {
    if (icon == icon_)
        return;
    icon_ = std::move(icon);
    updateGeometry();
    update();
}

void GlassPrimaryButton::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    updateShadow();
    update();
}

qreal GlassPrimaryButton::presentedScale() const {
    if (reduceMotion())
        return 1;
    return 1 - (1 - kPressedScale) * pressAmount_;
}

qreal GlassPrimaryButton::presentedShadowOpacity() const {
    return kShadowOpacity + (kPressedShadowOpacity - kShadowOpacity) * pressAmount_;
}

qreal GlassPrimaryButton::presentedShadowRadius() const {
    return std::max<qreal>(0,
                           kShadowRadius + (kPressedShadowRadius - kShadowRadius) * pressAmount_);
}

QSizeF GlassPrimaryButton::faceSize() const {
    const QFontMetricsF metrics(labelFont());
    qreal width = metrics.horizontalAdvance(text());
    qreal height = metrics.height();
    if (icon_) {
        const qreal side = symbolBoxSide(kIconSize);
        width += side + kIconSpacing;
        height = std::max(height, side);
    }
    return {width, height};
}

QSize GlassPrimaryButton::sizeHint() const {
    const QSizeF face = faceSize();
    const int sides = fullWidth_ ? 0 : 2 * kSideMargin;
    return {static_cast<int>(std::ceil(face.width())) + sides,
            static_cast<int>(std::ceil(face.height())) + 2 * kVerticalMargin};
}

QSize GlassPrimaryButton::minimumSizeHint() const {
    return sizeHint();
}

void GlassPrimaryButton::setPressed(bool pressed) {
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    spring_->stop();
    if (motionSuppressed(*this)) {
        pressAmount_ = pressed_ ? 1.0 : 0.0;
        updateShadow();
        update();
        return;
    }
    // The press animates under reduce motion too; only the scale is left out then.
    spring_->setStartValue(pressAmount_);
    spring_->setEndValue(pressed_ ? 1.0 : 0.0);
    spring_->start();
}

void GlassPrimaryButton::updateShadow() {
    shadow_->setLayers({ShadowLayer{withOpacity(color_, presentedShadowOpacity()),
                                    presentedShadowRadius(),
                                    QPointF(0, kShadowOffsetY),
                                    {}}});
}

void GlassPrimaryButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        setPressed(true);
    QAbstractButton::mousePressEvent(event);
}

void GlassPrimaryButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        setPressed(true);
    QAbstractButton::mouseMoveEvent(event);
}

void GlassPrimaryButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        setPressed(false);
}

void GlassPrimaryButton::hideEvent(QHideEvent* event) {
    // A press cannot end while hidden: the next showing starts released.
    pressed_ = false;
    spring_->stop();
    pressAmount_ = 0;
    updateShadow();
    QAbstractButton::hideEvent(event);
}

void GlassPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QRectF bounds = rect();
    const QPointF center = bounds.center();
    const qreal scale = presentedScale();
    painter.translate(center);
    painter.scale(scale, scale);
    painter.translate(-center);

    fillRoundedRect(painter, bounds, kCornerRadius, color_);
    QLinearGradient highlight(bounds.topLeft(), bounds.bottomLeft());
    highlight.setColorAt(0, withOpacity(QColor(Qt::white), kHighlightOpacity));
    highlight.setColorAt(1, withOpacity(QColor(Qt::white), 0));
    fillRoundedRect(painter, bounds, kCornerRadius, highlight);
    strokeRoundedRectBorder(painter, bounds, kCornerRadius,
                            withOpacity(QColor(Qt::white), kBorderOpacity), kBorderWidth);

    // The face is centred, also when the button is wider than it (full width).
    const QSizeF face = faceSize();
    const int sides = fullWidth_ ? 0 : kSideMargin;
    const qreal available = bounds.width() - 2 * sides;
    qreal x = bounds.left() + sides + std::max<qreal>(0, (available - face.width()) / 2);
    if (icon_) {
        const qreal side = symbolBoxSide(kIconSize);
        drawSymbol(painter, *icon_, QPointF(x + side / 2, center.y()), kIconSize, QFont::DemiBold,
                   Qt::white);
        x += side + kIconSpacing;
    }
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF labelRect(x, bounds.top(), bounds.right() - sides - x, bounds.height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, labelRect.width()));

    // On a fill that may well be the highlight colour itself, the focus ring is white.
    if (showsFocusRing(*this))
        drawFocusRing(painter, bounds.adjusted(2, 2, -2, -2), kCornerRadius - 2, Qt::white);
}

}  // namespace sentrel
