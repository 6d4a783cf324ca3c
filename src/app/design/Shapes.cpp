#include "app/design/Shapes.hpp"

#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace sentrel {
namespace {

// How far along each edge a continuous corner reaches, in radii. The corner itself is three cubic
// segments joined by two short lines, given as (back along the edge we arrive on, across towards
// the edge we leave on) offsets from the corner point, in radii.
constexpr qreal kCornerExtent = 1.52866483;

struct CornerPoint {
    qreal along;
    qreal across;
};

struct CornerCubic {
    CornerPoint control1;
    CornerPoint control2;
    CornerPoint end;
};

constexpr std::array<CornerCubic, 3> kCornerCubics = {{
    {{1.08849323, 0.0}, {0.86840689, 0.0}, {0.66993427, 0.06549600}},
    {{0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399}},
    {{0.0, 0.86840689}, {0.0, 1.08849323}, {0.0, kCornerExtent}},
}};

// The lines that lead into the second and third cubic.
constexpr std::array<CornerPoint, 2> kCornerLines = {{
    {0.63149399, 0.07491100},
    {0.06549600, 0.66993427},
}};

QPen borderPen(const QColor& color, qreal lineWidth) {
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal halfSide = std::min(rect.width(), rect.height()) / 2;
    radius = std::max<qreal>(radius, 0);
    if (radius == 0) {
        path.addRect(rect);
        return path;
    }
    if (radius * kCornerExtent > halfSide) {
        const qreal r = std::min(radius, halfSide);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Corners clockwise from the top right; `along` points back along the edge we arrive on,
    // `across` into the rectangle along the edge we leave on.
    struct Corner {
        QPointF point;
        QPointF along;
        QPointF across;
    };
    const std::array<Corner, 4> corners = {{
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    }};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner& c = corners[i];
        const auto at = [&](qreal along, qreal across) {
            return c.point + c.along * (along * radius) + c.across * (across * radius);
        };
        const QPointF start = at(kCornerExtent, 0);
        if (i == 0)
            path.moveTo(start);
        else
            path.lineTo(start);
        for (std::size_t k = 0; k < kCornerCubics.size(); ++k) {
            if (k > 0)
                path.lineTo(at(kCornerLines[k - 1].along, kCornerLines[k - 1].across));
            const CornerCubic& cubic = kCornerCubics[k];
            path.cubicTo(at(cubic.control1.along, cubic.control1.across),
                         at(cubic.control2.along, cubic.control2.across),
                         at(cubic.end.along, cubic.end.across));
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush) {
    painter.fillPath(continuousRoundedRect(rect, radius), brush);
}

void strokeRoundedRectBorder(QPainter& painter, const QRectF& rect, qreal radius,
                             const QColor& color, qreal lineWidth) {
    const qreal inset = lineWidth / 2;
    painter.strokePath(
        continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset),
        borderPen(color, lineWidth));
}

void strokeCapsuleBorder(QPainter& painter, const QRectF& rect, const QColor& color,
                         qreal lineWidth) {
    const qreal inset = lineWidth / 2;
    painter.strokePath(capsule(rect.adjusted(inset, inset, -inset, -inset)),
                       borderPen(color, lineWidth));
}

bool showsFocusRing(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    strokeRoundedRectBorder(painter, rect, radius, color, 2);
}

}  // namespace sentrel
