#include "app/design/GlassControls.hpp"

#include <QWidget>

#include "app/design/Color.hpp"
#include "app/design/Palette.hpp"

namespace sentrel {
QString rgbaText(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString glassControlsStyleSheet() {
    const QString fill = rgbaText(Palette::glassFill());
    const QString hoverFill = rgbaText(withOpacity(Qt::white, 0.12));
    const QString stroke = rgbaText(Palette::glassStroke());
    const QString faintStroke = rgbaText(withOpacity(Qt::white, 0.06));
    const QString accent = Palette::accent().name();
    const QString accentHalf = rgbaText(withOpacity(Palette::accent(), 0.5));
    const QString accentPressed = rgbaText(withOpacity(Palette::accent(), 0.3));
    const QString accentSelection = rgbaText(withOpacity(Palette::accent(), 0.8));
    const QString primary = Palette::textPrimary().name();
    const QString secondary = Palette::textSecondary().name();
    const QString tertiary = Palette::textTertiary().name();
    const QString surface = Palette::surface().name();
    const QString handle = rgbaText(withOpacity(Qt::white, 0.2));
    const QString handleHover = rgbaText(withOpacity(Qt::white, 0.35));
    return QStringLiteral(
               "QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
               " border-radius: 8px; padding: 4px 12px; min-height: 16px; }"
               "QPushButton:hover { background-color: %4; border-color: %5; }"
               "QPushButton:pressed { background-color: %6; }"
               "QPushButton:focus { border-color: %7; }"
               "QPushButton:disabled { color: %8; background-color: transparent;"
               " border: 1px dashed %9; }"
               "QComboBox { color: %1; background-color: %2; border: 1px solid %3;"
               " border-radius: 8px; padding: 3px 8px; min-height: 18px; }"
               "QComboBox:hover { background-color: %4; border-color: %5; }"
               "QComboBox:focus, QComboBox:on { border-color: %7; }"
               "QComboBox:disabled { color: %8; border-color: %9; }"
               "QComboBox QAbstractItemView { color: %1; background-color: %10; border: 1px solid "
               "%3;"
               " padding: 4px; outline: 0; selection-background-color: %11;"
               " selection-color: %1; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
               "QScrollBar::handle { background: %12; border-radius: 3px; }"
               "QScrollBar::handle:vertical { min-height: 28px; }"
               "QScrollBar::handle:horizontal { min-width: 28px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %13; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;"
               " background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               "QToolTip { color: %1; background-color: %10; border: 1px solid %3; padding: 4px; }"
               "QLineEdit:disabled { color: %8; }"
               "QLabel:disabled { color: %8; }"
               "QCheckBox { color: %14; }")
        .arg(primary, fill, stroke, hoverFill, accentHalf, accentPressed, accent, tertiary,
             faintStroke)
        .arg(surface, accentSelection, handle, handleHover, secondary);
}

void applyGlassControls(QWidget& root) {
    root.setStyleSheet(glassControlsStyleSheet());
}

}  // namespace sentrel
