#include "app/design/GlassCard.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "app/design/Palette.hpp"

namespace sentrel {
namespace {

constexpr qreal kBorderWidth = 0.75;

}  // namespace

GlassCard::GlassCard(qreal cornerRadius, EdgeInsets padding, QWidget* content, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), padding_(padding), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding_.toMargins());
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_);
}

GlassCard::GlassCard(qreal cornerRadius, EdgeInsets padding, QLayout* content, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), padding_(padding) {
    // A widget can hold only one layout: the content layout itself takes the padding.
    if (content) {
        content->setContentsMargins(padding_.toMargins());
        setLayout(content);
    }
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape = continuousRoundedRect(bounds, cornerRadius_);
    painter.fillPath(shape, Palette::glassFill());
    painter.fillPath(shape, Palette::accentTint());
    strokeRoundedRectBorder(painter, bounds, cornerRadius_, Palette::glassStroke(), kBorderWidth);
}

}  // namespace sentrel
