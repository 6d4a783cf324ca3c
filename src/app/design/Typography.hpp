#pragma once

#include <QFont>

class QWidget;

namespace sentrel {

// The system font at a size in points (one point is one device-independent pixel here, so the
// size is set in pixels: a Qt point at 96 dpi would make every text a third too large).
QFont systemFont(int size, QFont::Weight weight = QFont::Normal);

// Marks a one-line text that the design lets end in "…" when its row leaves too little room
// (an application's name); such a text carries its whole wording in its tooltip. Every other
// text is shown whole, and the layout checks hold the views to that.
inline constexpr const char* kElidesProperty = "sentrelElides";
void markElides(QWidget& text);

}  // namespace sentrel
