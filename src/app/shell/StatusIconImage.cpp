#include "app/shell/StatusIconImage.hpp"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPair>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/design/ImageAssets.hpp"
#include "app/shell/X11Selections.hpp"

namespace sentrel {
namespace {

constexpr auto kMirelMenubar = u"mirel.menubar";
constexpr auto kThemeName = "com.tallowmere.sentrel";
// A light fill in a dark halo: readable on GNOME's black top bar and on light panels.
const QColor kFallbackFill(0xF2, 0xF2, 0xF2);
const QColor kFallbackHalo(0, 0, 0, 190);
// The halo's width, in points of a 22-point icon.
constexpr qreal kHaloWidth = 1.6;
// How faint the halo may get when the icon is dimmed.
constexpr qreal kHaloLeastOpacity = 0.8;

// The foreground colour an XEmbed tray announces, if any.
std::optional<QColor> xembedTrayForeground() {
    xcb_connection_t* connection = qtX11Connection();
    const xcb_window_t tray = selectionOwner(connection, "_NET_SYSTEM_TRAY_S0");
    if (tray == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t colors = internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (colors == XCB_ATOM_NONE)
        return std::nullopt;
    auto* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, tray, colors, XCB_ATOM_CARDINAL, 0, 12),
        nullptr);
    std::optional<QColor> foreground;
    if (property && property->format == 32 && xcb_get_property_value_length(property) >= 12) {
        // Red, green and blue of the foreground first, each 0 to 65535.
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
        foreground =
            QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                               static_cast<quint16>(values[2]));
    }
    std::free(property);
    return foreground;
}

// Draws the status image afresh at whatever size the tray asks for.
class StatusIconEngine final : public QIconEngine {
public:
    StatusIconEngine(QString image, int side, TemplateColors colors, qreal opacity)
        : image_(std::move(image)), side_(side), colors_(std::move(colors)), opacity_(opacity) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        painter->drawImage(QRectF(rect.x() + (rect.width() - side) / 2.0,
                                  rect.y() + (rect.height() - side) / 2.0, side, side),
                           drawnAt(side, dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        return QPixmap::fromImage(drawnAt(std::min(size.width(), size.height()), 1.0));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(side_, side_), QSize(2 * side_, 2 * side_)};
    }
    QIconEngine* clone() const override { return new StatusIconEngine(*this); }
    QString key() const override { return QStringLiteral("sentrel-status"); }
    QString iconName() override { return statusIconThemeName(opacity_); }
    bool isNull() override { return false; }

private:
    // Trays ask for the image on every repaint (the away pulse repaints many times a second);
    // it changes only with the size and the scale, so each is drawn once.
    const QImage& drawnAt(int side, qreal dpr) {
        const QPair<int, int> key(side, qRound(dpr * 100));
        auto found = drawn_.constFind(key);
        if (found == drawn_.constEnd())
            found = drawn_.insert(key, statusImage(image_, side, dpr, colors_, opacity_));
        return *found;
    }

    QString image_;
    int side_;
    TemplateColors colors_;
    qreal opacity_;
    QHash<QPair<int, int>, QImage> drawn_;
};

}  // namespace

bool hasStatusImage(const QString& name) {
    return name == kMirelMenubar;
}

TemplateColors trayTemplateColors() {
    if (const auto foreground = xembedTrayForeground())
        return {*foreground, Qt::transparent};
    return {kFallbackFill, kFallbackHalo};
}

QImage statusImage(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                   qreal opacity) {
    return statusImage(name, side, devicePixelRatio, TemplateColors{color, Qt::transparent},
                       opacity);
}

QImage statusImage(const QString& name, int side, qreal devicePixelRatio,
                   const TemplateColors& colors, qreal opacity) {
    if (!hasStatusImage(name) || side <= 0)
        return {};
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(qBound(0.0, opacity, 1.0));
    // The mascot's head, as in the popover's header, filling the square (inside its halo).
    const qreal halo = colors.halo.alpha() > 0 ? kHaloWidth * side / 22.0 : 0;
    const QRectF frame(halo / 2, halo / 2, side - halo, side - halo);
    if (halo > 0) {
        QPainterPathStroker stroker;
        stroker.setWidth(halo * 2);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath outline = stroker.createStroke(imageAssetPath(u"mirel.header", frame));
        // The halo keeps most of its strength when the icon is dimmed (paused): the dimmed
        // light fill alone all but vanishes on a light panel, while the dark outline keeps the
        // mascot's shape readable there. The fill carries the dimming.
        painter.save();
        painter.setOpacity(std::max(qBound(0.0, opacity, 1.0), kHaloLeastOpacity));
        painter.fillPath(outline, colors.halo);
        painter.restore();
        drawTemplateImage(painter, u"mirel.header", frame, colors.fill);
    } else {
        drawTemplateImage(painter, u"mirel.header", frame, colors.fill);
    }
    return image;
}

QString statusIconThemeName(qreal opacity) {
    const int percent = static_cast<int>(std::lround(qBound(0.0, opacity, 1.0) * 20)) * 5;
    if (percent >= 100)
        return QStringLiteral("%1-symbolic").arg(QLatin1String(kThemeName));
    return QStringLiteral("%1-%2-symbolic")
        .arg(QLatin1String(kThemeName))
        .arg(std::max(percent, 5));
}

QIcon statusIcon(const QString& name, int side, const TemplateColors& colors, qreal opacity) {
    if (!hasStatusImage(name))
        return {};
    return QIcon(new StatusIconEngine(name, side, colors, opacity));
}

}  // namespace sentrel
