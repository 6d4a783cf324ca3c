#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace sentrel {

// The desktop's own controls (push buttons, drop-down menus and their lists, scroll bars,
// tooltips, text fields) drawn in the glass language of the windows: a glass fill with a glass
// stroke at radius 8, white text, the accent on hover, focus and selection, thin handle-only
// scroll bars, and a disabled state that reads as disabled (tertiary text, fainter fill). The
// windows' own components (switches, segmented controls, glass buttons) draw themselves and are
// not touched.
QString glassControlsStyleSheet();

// A colour as a style sheet's rgba() text, its opacity included.
QString rgbaText(const QColor& color);

// Gives `root` and everything under it (the menus' pop-up lists too) the glass controls.
void applyGlassControls(QWidget& root);

}  // namespace sentrel
