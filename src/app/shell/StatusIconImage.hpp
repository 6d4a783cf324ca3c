#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace sentrel {

// The images of the status item. The only one is "mirel.menubar": the mascot's head (the same
// drawing as the "mirel.header" asset) as a template image, one colour.
bool hasStatusImage(const QString& name);

// How a template image is coloured in the tray: its fill, and a thin halo around it (transparent
// for none).
struct TemplateColors {
    QColor fill;
    QColor halo = Qt::transparent;
};

// The colours of a template image in the system tray. A tray that announces its foreground
// colour (an XEmbed tray's _NET_SYSTEM_TRAY_COLORS) gets its own colour; otherwise the panel's
// colour is unknown, and a light fill inside a dark halo stays visible on dark panels and light
// ones alike.
TemplateColors trayTemplateColors();

// The named image at `side` x `side` points (times `devicePixelRatio` pixels), drawn in `color`
// (or `colors`) at `opacity` (0 to 1); a null image for an unknown name.
QImage statusImage(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                   qreal opacity);
QImage statusImage(const QString& name, int side, qreal devicePixelRatio,
                   const TemplateColors& colors, qreal opacity);

// The icon theme's name of the mascot as a symbolic icon at an opacity (rounded to 0.05): trays
// that show icons by name recolour symbolic icons to their own text colour. The installation
// ships one variant per opacity step: "com.tallowmere.sentrel-symbolic" at full opacity,
// "com.tallowmere.sentrel-65-symbolic" at 0.65.
QString statusIconThemeName(qreal opacity);

// The tray icon of a status image: it carries the symbolic theme name for trays that show
// icons by name, and draws the image itself, at any size, for the others.
QIcon statusIcon(const QString& name, int side, const TemplateColors& colors, qreal opacity);

}  // namespace sentrel
