#include "app/design/BorderOverlay.hpp"

#include <QPainter>

#include "app/design/Shapes.hpp"

namespace sentrel {

BorderOverlay::BorderOverlay(QWidget& owner, qreal radius, qreal lineWidth,
                             std::function<QColor()> color)
    : QWidget(&owner), radius_(radius), lineWidth_(lineWidth), color_(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BorderOverlay::paintEvent(QPaintEvent*) {
    const QColor color = color_ ? color_() : QColor(Qt::transparent);
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeRoundedRectBorder(painter, rect(), radius_, color, lineWidth_);
}

}  // namespace sentrel
