#include "app/design/ImageAssets.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>

namespace sentrel {
namespace {

// Assets are designed on a 24-unit square.
constexpr qreal kGrid = 24;

QPainterPath roundedShape(const QPainterPath& shape, qreal rounding) {
    QPainterPathStroker stroker;
    stroker.setWidth(rounding);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return shape.united(stroker.createStroke(shape)).simplified();
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

// Mirel: a round head with two pointed ears and two tall eyes cut out of it.
QPainterPath mirelHeader() {
    QPainterPath head;
    head.addRoundedRect(QRectF(3.5, 5.5, 17, 15.5), 7.75, 7.5);
    QPainterPath shape = head;
    shape = shape.united(roundedShape(triangle({4.6, 9.5}, {5.6, 2.6}, {10.5, 6.6}), 1.4));
    shape = shape.united(roundedShape(triangle({19.4, 9.5}, {18.4, 2.6}, {13.5, 6.6}), 1.4));
    QPainterPath eyes;
    eyes.addEllipse(QPointF(9, 13.4), 1.7, 2.3);
    eyes.addEllipse(QPointF(15, 13.4), 1.7, 2.3);
    return shape.subtracted(eyes);
}

struct AssetEntry {
    QStringView name;
    QPainterPath (*build)();
};

const AssetEntry* find(QStringView name) {
    static const AssetEntry kAssets[] = {
        {u"mirel.header", &mirelHeader},
    };
    const auto found = std::find_if(std::begin(kAssets), std::end(kAssets),
                                    [name](const AssetEntry& e) { return e.name == name; });
    return found == std::end(kAssets) ? nullptr : found;
}

}  // namespace

bool hasImageAsset(QStringView name) {
    return find(name) != nullptr;
}

QPainterPath imageAssetPath(QStringView name, const QRectF& frame) {
    const AssetEntry* entry = find(name);
    if (!entry || frame.isEmpty())
        return {};
    const qreal side = std::min(frame.width(), frame.height());
    QTransform toFrame;
    toFrame.translate(frame.center().x() - side / 2, frame.center().y() - side / 2);
    toFrame.scale(side / kGrid, side / kGrid);
    return toFrame.map(entry->build());
}

void drawTemplateImage(QPainter& painter, QStringView name, const QRectF& frame,
                       const QColor& color) {
    const QPainterPath path = imageAssetPath(name, frame);
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

}  // namespace sentrel
