#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace sentrel {

// The application's own image assets, drawn from outlines: "mirel.header", the mascot's head that
// the popover header and the onboarding hero show. Each asset is a template: only its shape
// counts, and it is drawn in one colour. It is resizable: the drawing fills the largest square
// that fits the frame, centred. Unknown names draw nothing.
bool hasImageAsset(QStringView name);

// The asset's filled outline, fitted into `frame`; empty for an unknown name.
QPainterPath imageAssetPath(QStringView name, const QRectF& frame);

void drawTemplateImage(QPainter& painter, QStringView name, const QRectF& frame,
                       const QColor& color);

}  // namespace sentrel
