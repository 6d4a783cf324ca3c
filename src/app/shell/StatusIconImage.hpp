#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace sentrel {

// The images of the status item, drawn here since the desktop has no asset catalogue. The only
// one is "mirel.menubar": the mascot's head as a template image, one colour with the eyes cut
// out.
bool hasStatusImage(const QString& name);

// The named image at `side` x `side` points (times `devicePixelRatio` pixels), drawn in `color`
// at `opacity` (0 to 1); a null image for an unknown name.
QImage statusImage(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                   qreal opacity);

}  // namespace sentrel
