#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace sentrel {

// The images of the status item. The only one is "mirel.menubar": the mascot's head (the same
// drawing as the "mirel.header" asset) as a template image, one colour.
bool hasStatusImage(const QString& name);

// The named image at `side` x `side` points (times `devicePixelRatio` pixels), drawn in `color`
// at `opacity` (0 to 1); a null image for an unknown name.
QImage statusImage(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                   qreal opacity);

}  // namespace sentrel
