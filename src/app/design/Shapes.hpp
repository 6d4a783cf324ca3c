#pragma once

#include <QColor>
#include <QMargins>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

namespace sentrel {

// Distances from the four edges, in the order the layouts of the design name them.
struct EdgeInsets {
    int top = 0;
    int leading = 0;
    int bottom = 0;
    int trailing = 0;

    QMargins toMargins() const { return QMargins(leading, top, trailing, bottom); }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A rounded rectangle with continuous corners: each corner eases out of its straight edges over
// about 1.53 radii instead of joining a quarter circle abruptly. When the rectangle is too small
// for that, the corners fall back to circular arcs of the radius (at most half the shorter side).
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);

// Fills a continuous rounded rectangle.
void fillRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush);

// A border drawn inside the shape's edge: the rounded rectangle inset by half the line width
// (its radius shrinking by the same amount), stroked with butt caps and miter joins (limit 10).
void strokeRoundedRectBorder(QPainter& painter, const QRectF& rect, qreal radius,
                             const QColor& color, qreal lineWidth);

// The same for a capsule.
void strokeCapsuleBorder(QPainter& painter, const QRectF& rect, const QColor& color,
                         qreal lineWidth);

// Whether a control shows its focus ring: it has the focus and the user has been moving it with
// the keyboard in this window (a window that just opened shows none).
bool showsFocusRing(const QWidget& widget);

// The keyboard focus ring of the glass controls: a 2-point line of the palette's highlight colour,
// inside the control's shape.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

}  // namespace sentrel
