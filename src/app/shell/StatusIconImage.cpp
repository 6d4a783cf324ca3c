#include "app/shell/StatusIconImage.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/design/ImageAssets.hpp"

namespace sentrel {
namespace {

constexpr auto kMirelMenubar = u"mirel.menubar";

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
    // The mascot's head, as in the popover's header, filling the square.
    drawTemplateImage(painter, u"mirel.header", QRectF(0, 0, side, side), color);
    return image;
}

}  // namespace sentrel
