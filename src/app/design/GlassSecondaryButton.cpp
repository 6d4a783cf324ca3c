#include "app/design/GlassSecondaryButton.hpp"

#include <QPainter>
#include <cmath>

#include "app/design/Palette.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

constexpr qreal kBorderWidth = 0.75;
constexpr qreal kDisabledOpacity = 0.5;

QFont labelFont() {
    return systemFont(GlassSecondaryButton::kLabelSize, QFont::Medium);
}

}  // namespace

GlassSecondaryButton::GlassSecondaryButton(const QString& label, bool fullWidth,
                                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), fullWidth_(fullWidth), action_(std::move(action)) {
    setText(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(fullWidth_ ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void GlassSecondaryButton::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

QSize GlassSecondaryButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const int sides = fullWidth_ ? 0 : 2 * kSideMargin;
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + sides,
            static_cast<int>(std::ceil(metrics.height())) + 2 * kVerticalMargin};
}

QSize GlassSecondaryButton::minimumSizeHint() const {
    return sizeHint();
}

void GlassSecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QRectF bounds = rect();
    fillRoundedRect(painter, bounds, kCornerRadius, Palette::glassFill());
    strokeRoundedRectBorder(painter, bounds, kCornerRadius, Palette::glassStroke(), kBorderWidth);

    const QFont font = labelFont();
    const int sides = fullWidth_ ? 0 : kSideMargin;
    const QRectF labelRect = bounds.adjusted(sides, 0, -sides, 0);
    painter.setFont(font);
    painter.setPen(Palette::textSecondary());
    painter.drawText(labelRect, Qt::AlignCenter,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, labelRect.width()));

    if (showsFocusRing(*this)) {
        drawFocusRing(painter, bounds, kCornerRadius, palette().color(QPalette::Highlight));
    }
}

}  // namespace sentrel
