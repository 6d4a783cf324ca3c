#include "app/design/GlassIconBadge.hpp"

#include <QPainter>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Symbols.hpp"

namespace sentrel {
namespace {

constexpr qreal kFillOpacity = 0.18;
constexpr qreal kBorderOpacity = 0.3;
constexpr qreal kBorderWidth = 0.75;

}  // namespace

GlassIconBadge::GlassIconBadge(const QString& symbol, qreal size, qreal iconSize,
                               const QColor& tint, bool glow, QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      size_(size),
      iconSize_(iconSize),
      tint_(tint),
      glow_(glow),
      shadow_(new ShadowEffect(this)) {
    const int side = static_cast<int>(std::lround(size_));
    setFixedSize(side, side);
    setGraphicsEffect(shadow_);
    updateGlow();
}

void GlassIconBadge::setSymbol(const QString& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void GlassIconBadge::setTint(const QColor& tint) {
    if (tint == tint_)
        return;
    tint_ = tint;
    updateGlow();
    update();
}

void GlassIconBadge::setGlow(bool glow) {
    if (glow == glow_)
        return;
    glow_ = glow;
    updateGlow();
}

void GlassIconBadge::updateGlow() {
    // Without glow the shadow is fully transparent, so nothing at all is drawn around the tile.
    const QColor color = glow_ ? withOpacity(tint_, kGlowOpacity) : QColor(Qt::transparent);
    shadow_->setLayers({ShadowLayer{color, kGlowRadius, {}, {}}});
}

void GlassIconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, size_, size_);
    fillRoundedRect(painter, tile, kCornerRadius, withOpacity(tint_, kFillOpacity));
    strokeRoundedRectBorder(painter, tile, kCornerRadius, withOpacity(tint_, kBorderOpacity),
                            kBorderWidth);
    drawSymbol(painter, symbol_, tile.center(), iconSize_, QFont::DemiBold, tint_);
}

}  // namespace sentrel
