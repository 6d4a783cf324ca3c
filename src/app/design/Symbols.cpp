#include "app/design/Symbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <array>
#include <cmath>
#include <numbers>

namespace sentrel {
namespace {

// Symbols are designed on a 24-unit grid centred on (12, 12); one unit is a twentieth of the
// point size, so the grid square is 1.2 times the point size, about where a text symbol of that
// size reaches. `w` is the line width in grid units for the requested weight.
constexpr qreal kGrid = 24;
constexpr qreal kUnitsPerPoint = 20;

qreal lineWidthFor(QFont::Weight weight) {
    if (weight <= QFont::Light)
        return 1.35;
    if (weight <= QFont::Normal)
        return 1.6;
    if (weight <= QFont::Medium)
        return 1.85;
    if (weight <= QFont::DemiBold)
        return 2.1;
    if (weight <= QFont::Bold)
        return 2.5;
    return 2.8;
}

QPainterPath stroke(const QPainterPath& path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

// A filled shape whose corners are rounded by `rounding` units.
QPainterPath rounded(const QPainterPath& shape, qreal rounding) {
    return shape.united(stroke(shape, rounding));
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF center, qreal radius) {
    QPainterPath path;
    path.addEllipse(center, radius, radius);
    return path;
}

QPainterPath roundRect(qreal x, qreal y, qreal width, qreal height, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

// A star with `points` tips around `center`.
QPainterPath star(QPointF center, int points, qreal outer, qreal inner) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / points;
        const qreal r = (i % 2 == 0) ? outer : inner;
        const QPointF p(center.x() + r * std::cos(angle), center.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A four-pointed sparkle with concave sides.
QPainterPath sparkle(QPointF c, qreal size) {
    const qreal k = size * 0.16;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - size);
    path.quadTo(c.x() + k, c.y() - k, c.x() + size, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + size);
    path.quadTo(c.x() - k, c.y() + k, c.x() - size, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - size);
    path.closeSubpath();
    return path;
}

QPainterPath playPauseFill(qreal) {
    QPainterPath path = rounded(polygon({{1.5, 5.5}, {11, 12}, {1.5, 18.5}}), 1.4);
    path = path.united(roundRect(14, 5.5, 3, 13, 1));
    return path.united(roundRect(19.5, 5.5, 3, 13, 1));
}

QPainterPath shieldFill(qreal) {
    QPainterPath shape;
    shape.moveTo(12, 2.5);
    shape.lineTo(20, 5.5);
    shape.lineTo(20, 11.5);
    shape.cubicTo(20, 16.3, 16.6, 19.8, 12, 21.8);
    shape.cubicTo(7.4, 19.8, 4, 16.3, 4, 11.5);
    shape.lineTo(4, 5.5);
    shape.closeSubpath();
    return rounded(shape, 1.2);
}

QPainterPath timer(qreal w) {
    const QRectF dial(12 - 8.5, 13 - 8.5, 17, 17);
    QPainterPath ring;
    ring.arcMoveTo(dial, 100);
    ring.arcTo(dial, 100, 340);
    QPainterPath path = stroke(ring, w);
    path = path.united(stroke(polyline({{12, 3.2}, {12, 7.6}}), w));
    path = path.united(stroke(polyline({{12, 13}, {8.4, 9.4}}), w));
    return path.united(circle({12, 13}, w * 0.85));
}

QPainterPath gearshapeFill(qreal) {
    constexpr int kTeeth = 8;
    constexpr qreal kOuter = 10.2;
    constexpr qreal kInner = 7.7;
    const auto at = [](qreal radius, qreal degrees) {
        const qreal a = degrees * std::numbers::pi / 180;
        return QPointF(12 + radius * std::cos(a), 12 + radius * std::sin(a));
    };
    QPainterPath gear;
    for (int i = 0; i < kTeeth; ++i) {
        const qreal center = i * 360.0 / kTeeth;
        const std::array<QPointF, 4> tooth = {at(kInner, center - 14), at(kOuter, center - 8.5),
                                              at(kOuter, center + 8.5), at(kInner, center + 14)};
        for (std::size_t k = 0; k < tooth.size(); ++k) {
            if (i == 0 && k == 0)
                gear.moveTo(tooth[k]);
            else
                gear.lineTo(tooth[k]);
        }
    }
    gear.closeSubpath();
    return rounded(gear, 1.0).subtracted(circle({12, 12}, 3.3));
}

QPainterPath chevronRight(qreal w) {
    return stroke(polyline({{9, 4.5}, {16.5, 12}, {9, 19.5}}), w * 1.15);
}

QPainterPath exclamationTriangleFill(qreal) {
    QPainterPath triangle = rounded(polygon({{12, 3}, {22, 20.5}, {2, 20.5}}), 2.6);
    QPainterPath mark = roundRect(10.9, 8.2, 2.2, 7.4, 1.1).united(circle({12, 17.7}, 1.3));
    return triangle.subtracted(mark);
}

QPainterPath videoFill(qreal) {
    QPainterPath body = roundRect(1.5, 6, 14, 12, 2.8);
    return body.united(rounded(polygon({{17, 10.2}, {22.5, 6.8}, {22.5, 17.2}, {17, 13.8}}), 1));
}

QPainterPath arrowRight(qreal w) {
    QPainterPath path = stroke(polyline({{3.5, 12}, {20, 12}}), w);
    return path.united(stroke(polyline({{13.5, 5.5}, {20, 12}, {13.5, 18.5}}), w));
}

QPainterPath cameraFill(qreal) {
    QPainterPath body = roundRect(2, 7.5, 20, 13, 3).united(roundRect(8, 4.5, 8, 4.5, 1.5));
    return body.subtracted(circle({12, 14}, 4.4)).united(circle({12, 14}, 2.8));
}

QPainterPath infoCircle(qreal w) {
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath path = stroke(ring, w);
    path = path.united(circle({12, 7.6}, w * 0.65));
    return path.united(stroke(polyline({{12, 11}, {12, 16.8}}), w));
}

QPainterPath checkmark(qreal w) {
    return stroke(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6}}), w * 1.1);
}

QPainterPath xmark(qreal w) {
    QPainterPath path = stroke(polyline({{6, 6}, {18, 18}}), w * 1.1);
    return path.united(stroke(polyline({{18, 6}, {6, 18}}), w * 1.1));
}

QPainterPath sliderHorizontal3(qreal w) {
    QPainterPath path;
    const std::array<QPointF, 3> knobs = {QPointF(15, 6), QPointF(8, 12), QPointF(16, 18)};
    for (const QPointF& knob : knobs) {
        path = path.united(stroke(polyline({{3, knob.y()}, {21, knob.y()}}), w * 0.9));
        path = path.united(circle(knob, 2.7));
    }
    return path;
}

QPainterPath menubarRectangle(qreal w) {
    QPainterPath frame = roundRect(2, 4, 20, 16, 3);
    QPainterPath outline = stroke(frame, w);
    QPainterPath band;
    band.addRect(QRectF(2, 4, 20, 4.6));
    return outline.united(band.intersected(frame));
}

QPainterPath eyeSlash(qreal w) {
    QPainterPath eye;
    eye.moveTo(1.8, 12);
    eye.cubicTo(4.6, 6.8, 8, 4.9, 12, 4.9);
    eye.cubicTo(16, 4.9, 19.4, 6.8, 22.2, 12);
    eye.cubicTo(19.4, 17.2, 16, 19.1, 12, 19.1);
    eye.cubicTo(8, 19.1, 4.6, 17.2, 1.8, 12);
    eye.closeSubpath();
    QPainterPath pupil;
    pupil.addEllipse(QPointF(12, 12), 3.3, 3.3);
    QPainterPath drawing = stroke(eye, w).united(stroke(pupil, w));
    const QPainterPath slash = polyline({{4, 3}, {20, 21}});
    return drawing.subtracted(stroke(slash, w + 2.4)).united(stroke(slash, w));
}

QPainterPath checkmarkCircleFill(qreal w) {
    return circle({12, 12}, 10)
        .subtracted(stroke(polyline({{7, 12.4}, {10.6, 15.9}, {17, 8.6}}), w * 1.1));
}

QPainterPath starFill(qreal) {
    return rounded(star({12, 12.8}, 5, 10, 4.1), 1.2);
}

QPainterPath appBadgeFill(qreal) {
    QPainterPath square = roundRect(2.5, 4.5, 17, 17, 4.8).subtracted(circle({18.5, 5.5}, 5.6));
    return square.united(circle({18.5, 5.5}, 3.7));
}

QPainterPath sparkles(qreal) {
    QPainterPath path = sparkle({9.5, 13.5}, 8);
    path = path.united(sparkle({18.5, 5}, 3.6));
    return path.united(sparkle({19, 17.8}, 2.8));
}

QPainterPath appBadge(qreal w) {
    QPainterPath square = stroke(roundRect(3, 5, 16, 16, 4.5), w);
    square = square.subtracted(circle({18.5, 5.5}, 5.4));
    return square.united(circle({18.5, 5.5}, 3.5));
}

QPainterPath plusCircleFill(qreal w) {
    QPainterPath plus = stroke(polyline({{12, 7}, {12, 17}}), w * 1.1);
    plus = plus.united(stroke(polyline({{7, 12}, {17, 12}}), w * 1.1));
    return circle({12, 12}, 10).subtracted(plus);
}

QPainterPath minusCircleFill(qreal w) {
    return circle({12, 12}, 10).subtracted(stroke(polyline({{7, 12}, {17, 12}}), w * 1.1));
}

QPainterPath app(qreal w) {
    return stroke(roundRect(3, 3, 18, 18, 5), w);
}

struct SymbolEntry {
    QStringView name;
    QPainterPath (*build)(qreal lineWidth);
};

constexpr std::array<SymbolEntry, 23> kSymbols = {{
    {u"playpause.fill", playPauseFill},
    {u"shield.fill", shieldFill},
    {u"timer", timer},
    {u"gearshape.fill", gearshapeFill},
    {u"chevron.right", chevronRight},
    {u"exclamationmark.triangle.fill", exclamationTriangleFill},
    {u"video.fill", videoFill},
    {u"arrow.right", arrowRight},
    {u"camera.fill", cameraFill},
    {u"info.circle", infoCircle},
    {u"checkmark", checkmark},
    {u"xmark", xmark},
    {u"slider.horizontal.3", sliderHorizontal3},
    {u"menubar.rectangle", menubarRectangle},
    {u"eye.slash", eyeSlash},
    {u"checkmark.circle.fill", checkmarkCircleFill},
    {u"star.fill", starFill},
    {u"app.badge.fill", appBadgeFill},
    {u"sparkles", sparkles},
    {u"app.badge", appBadge},
    {u"plus.circle.fill", plusCircleFill},
    {u"minus.circle.fill", minusCircleFill},
    {u"app", app},
}};

const SymbolEntry* find(QStringView name) {
    for (const SymbolEntry& entry : kSymbols) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

}  // namespace

bool hasSymbol(QStringView name) {
    return find(name) != nullptr;
}

qreal symbolBoxSide(qreal pointSize) {
    return pointSize * kGrid / kUnitsPerPoint;
}

QPainterPath symbolPath(QStringView name, qreal pointSize, QFont::Weight weight, QPointF center) {
    const SymbolEntry* entry = find(name);
    if (!entry || pointSize <= 0)
        return {};
    const qreal unit = pointSize / kUnitsPerPoint;
    QTransform toTarget;
    toTarget.translate(center.x(), center.y());
    toTarget.scale(unit, unit);
    toTarget.translate(-kGrid / 2, -kGrid / 2);
    // Keep the fill rule the path operations chose: their holes depend on it.
    return toTarget.map(entry->build(lineWidthFor(weight)));
}

void drawSymbol(QPainter& painter, QStringView name, QPointF center, qreal pointSize,
                QFont::Weight weight, const QColor& color) {
    const QPainterPath path = symbolPath(name, pointSize, weight, center);
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

}  // namespace sentrel
