#include "app/menubar/PresencePill.hpp"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QFont pillFont() {
    return systemFont(PresencePill::kTextSize, QFont::DemiBold);
}

}  // namespace

PresencePill::Appearance PresencePill::appearanceFor(bool isMonitoring,
                                                     const PresenceState& state) {
    if (!isMonitoring)
        return {tr("Paused"), Palette::textTertiary(), state.isPresent()};
    if (state.isPresent())
        return {tr("Here"), Palette::success(), true};
    return {tr("Away"), Palette::warning(), false};
}

PresencePill::PresencePill(QWidget* parent)
    : QWidget(parent), transition_(new QVariantAnimation(this)), glow_(new ShadowEffect(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGraphicsEffect(glow_);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    connect(transition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyProgress(value.toDouble()); });
}

void PresencePill::setAppearance(const Appearance& appearance) {
    // Redrawing the same state must not cut a running fade short.
    if (shown_ && appearance == to_)
        return;
    const bool animates = shown_ && appearance.isPresent != to_.isPresent;
    shown_ = true;
    transition_->stop();
    if (animates) {
        // Fade from what is drawn now, also when an earlier fade is cut short.
        from_ = progress_ < 0.5 ? from_ : to_;
        from_.color = presentedColor();
        fromWidth_ =
            fromWidth_ + (widthFor(to_.text) - fromWidth_) * std::clamp<qreal>(progress_, 0, 1);
    }
    to_ = appearance;
    setAccessibleName(tr("Presence: ") + to_.text);
    if (!animates) {
        from_ = to_;
        fromWidth_ = widthFor(to_.text);
        applyProgress(1);
        return;
    }
    if (reduceMotion()) {
        transition_->setDuration(kReducedFadeMilliseconds);
        transition_->setEasingCurve(QEasingCurve::Linear);
    } else {
        transition_->setDuration(kFadeMilliseconds);
        transition_->setEasingCurve(easeInOutCurve());
    }
    applyProgress(0);
    transition_->start();
}

QColor PresencePill::presentedColor() const {
    return mix(from_.color, to_.color, std::clamp<qreal>(progress_, 0, 1));
}

void PresencePill::applyProgress(qreal progress) {
    progress_ = progress;
    updateGlow();
    updateGeometry();
    update();
}

void PresencePill::updateGlow() {
    QPainterPath dot;
    dot.addEllipse(dotRect());
    glow_->setLayers(
        {ShadowLayer{withOpacity(presentedColor(), kDotGlowOpacity), kDotGlowRadius, {}, dot}});
}

qreal PresencePill::widthFor(const QString& text) {
    const QFontMetricsF metrics(pillFont());
    return 2 * kHorizontalPadding + kDotSize + kSpacing + metrics.horizontalAdvance(text);
}

QSize PresencePill::sizeHint() const {
    const QFontMetricsF metrics(pillFont());
    const qreal width =
        fromWidth_ + (widthFor(to_.text) - fromWidth_) * std::clamp<qreal>(progress_, 0, 1);
    const qreal height = 2 * kVerticalPadding + std::max<qreal>(kDotSize, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize PresencePill::minimumSizeHint() const {
    return sizeHint();
}

int PresencePill::widestWidth() {
    qreal widest = 0;
    for (const auto& appearance : {appearanceFor(false, PresenceState::present()),
                                   appearanceFor(true, PresenceState::present()),
                                   appearanceFor(true, PresenceState::triggered())}) {
        widest = std::max(widest, widthFor(appearance.text));
    }
    return static_cast<int>(std::ceil(widest));
}

QRectF PresencePill::dotRect() const {
    return {qreal(kHorizontalPadding), (height() - kDotSize) / 2.0, qreal(kDotSize),
            qreal(kDotSize)};
}

void PresencePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = presentedColor();
    const QRectF bounds = rect();
    painter.fillPath(capsule(bounds), withOpacity(color, kFillOpacity));
    strokeCapsuleBorder(painter, bounds, withOpacity(color, kBorderOpacity), kBorderWidth);

    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(dotRect());

    // The word's identity is the word itself: a new word fades in while the old one fades out.
    const QRectF textArea(kHorizontalPadding + kDotSize + kSpacing, 0,
                          width() - (kHorizontalPadding + kDotSize + kSpacing), height());
    painter.setFont(pillFont());
    painter.setPen(Palette::textPrimary());
    const qreal progress = std::clamp<qreal>(progress_, 0, 1);
    if (from_.text == to_.text) {
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeading, to_.text);
        return;
    }
    painter.setOpacity(1 - progress);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeading, from_.text);
    painter.setOpacity(progress);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeading, to_.text);
}

}  // namespace sentrel
