#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QStringView>

class QPainter;

namespace sentrel {

// The monochrome symbols the views name ("timer", "gearshape.fill", "chevron.right", ...), drawn
// from outlines of our own, since the desktop has no such symbol set. A symbol of a given point
// size sits in a square of symbolBoxSide(pointSize) and is tinted with one colour; the weight
// thickens its lines like a font weight does. Unknown names draw nothing.
bool hasSymbol(QStringView name);

qreal symbolBoxSide(qreal pointSize);

// The symbol's filled outline, centred on `center`; empty for an unknown name.
QPainterPath symbolPath(QStringView name, qreal pointSize, QFont::Weight weight, QPointF center);

void drawSymbol(QPainter& painter, QStringView name, QPointF center, qreal pointSize,
                QFont::Weight weight, const QColor& color);

}  // namespace sentrel
