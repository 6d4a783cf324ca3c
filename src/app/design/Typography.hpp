#pragma once

#include <QFont>

namespace sentrel {

// The system font at a size in points (one point is one device-independent pixel here, so the
// size is set in pixels: a Qt point at 96 dpi would make every text a third too large).
QFont systemFont(int size, QFont::Weight weight = QFont::Normal);

}  // namespace sentrel
