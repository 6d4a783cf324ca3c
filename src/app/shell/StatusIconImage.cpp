#include "app/shell/StatusIconImage.hpp"

#include <QPainter>
#include <QPainterPath>

namespace sentrel {
namespace {

constexpr auto kMirelMenubar = u"mirel.menubar";

// The mascot on a 22-point grid: a rounded head with two pointed ears, and two round eyes left
// open.
QPainterPath mirelOutline() {
    QPainterPath head;
    head.addRoundedRect(QRectF(3, 6, 16, 13), 6.5, 6.5);
    QPainterPath ears;
    ears.moveTo(4.5, 9);
    ears.lineTo(5.5, 2.5);
    ears.lineTo(10, 7);
    ears.closeSubpath();
    ears.moveTo(17.5, 9);
    ears.lineTo(16.5, 2.5);
    ears.lineTo(12, 7);
    ears.closeSubpath();
    QPainterPath eyes;
    eyes.addEllipse(QPointF(8.2, 12.5), 1.9, 2.2);
    eyes.addEllipse(QPointF(13.8, 12.5), 1.9, 2.2);
    return head.united(ears).subtracted(eyes);
}

}  // namespace

bool hasStatusImage(const QString& name) {
    return name == kMirelMenubar;
}

QImage statusImage(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                   qreal opacity) {
    if (!hasStatusImage(name) || side <= 0)
        return {};
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(qBound(0.0, opacity, 1.0));
    painter.scale(side / 22.0, side / 22.0);
    painter.fillPath(mirelOutline(), color);
    return image;
}

}  // namespace sentrel
