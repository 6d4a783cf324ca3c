/*
 * Turns a desktop entry's icon field into a QIcon and shows it in a fixed square, drawing a
 * fallback symbol when the icon is null. applicationIcon picks the source and ApplicationIconView
 * only paints what it is given.
 */
#include "app/windows/preferences/ApplicationIcon.hpp"

#include <QFileInfo>
#include <QPainter>

#include "app/design/Palette.hpp"
#include "app/design/Symbols.hpp"
#include "core/viewmodels/AppRulesModel.hpp"

namespace sentrel {

QIcon applicationIcon(const QString& icon, bool installed) {
    // A missing application gets the generic icon whatever its entry names.
    if (!installed)
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // An empty field yields a null icon, which makes the view draw its fallback symbol.
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute()) {
        // A path that names no readable image draws nothing (scalable images list no sizes, so
        // drawing one is the test).
        QIcon fromFile(icon);
        // Rendering one 16 by 16 pixmap is the readability test: a missing file or an unreadable
        // image gives a null pixmap and so a null icon.
        return QFileInfo::exists(icon) && !fromFile.pixmap(QSize(16, 16)).isNull() ? fromFile
                                                                                   : QIcon();
    }
    return QIcon::fromTheme(icon);
}

ApplicationIconView::ApplicationIconView(int side, int symbolSize, QWidget* parent)
    : QWidget(parent), side_(side), symbolSize_(symbolSize) {
    setFixedSize(side, side);
}

void ApplicationIconView::setIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

QSize ApplicationIconView::sizeHint() const {
    return {side_, side_};
}

void ApplicationIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon_.isNull()) {
        // Resized to fill the square.
        const QPixmap pixmap = icon_.pixmap(QSize(side_, side_), devicePixelRatioF());
        painter.drawPixmap(rect(), pixmap);
        return;
    }
    // kFallbackSymbol is a string view, so it is converted with its explicit length rather than
    // relying on a terminator.
    drawSymbol(painter,
               QString::fromUtf8(AppRulesModel::kFallbackSymbol.data(),
                                 static_cast<qsizetype>(AppRulesModel::kFallbackSymbol.size())),
               QRectF(rect()).center(), symbolSize_, QFont::Normal, Palette::textTertiary());
}

}  // namespace sentrel
