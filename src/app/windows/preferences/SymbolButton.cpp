/*
 * Draws a button that is only a symbol: the size hint is a square sized from the symbol's point
 * size, and painting centres the symbol in the widget, dimming it while the button is held down.
 */
#include "app/windows/preferences/SymbolButton.hpp"

#include <QPainter>
#include <cmath>

#include "app/design/Symbols.hpp"

namespace sentrel {

SymbolButton::SymbolButton(const QString& symbol, int pointSize, const QColor& color,
                           QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), pointSize_(pointSize), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize SymbolButton::sizeHint() const {
    const int side = static_cast<int>(std::ceil(symbolBoxSide(pointSize_)));
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = color_;
    // While pressed, the colour keeps 60% of its alpha; an opaque colour (alpha 1.0) paints at
    // 0.6.
    if (isDown())
        color.setAlphaF(static_cast<float>(color.alphaF() * 0.6));
    drawSymbol(painter, symbol_, QRectF(rect()).center(), pointSize_, QFont::Normal, color);
}

}  // namespace sentrel
