#pragma once

#include <QColor>
#include <QStringView>

namespace sentrel {

// A colour from six hexadecimal sRGB digits ("8B5CF6", "#8b5cf6", " 0x1234"), always opaque.
// Characters that are not letters, marks or digits are trimmed from both ends; the trimmed text
// must be exactly six user-perceived characters long, else the colour is opaque black. The value
// is read from the start of the trimmed text (an optional "0x"), stopping at the first character
// that is not a hexadecimal digit. There is no alpha pair and no three-digit short form.
QColor colorFromHex(QStringView text);

// `color` with its opacity multiplied by `opacity` (0 transparent, 1 unchanged).
QColor withOpacity(const QColor& color, qreal opacity);

}  // namespace sentrel
