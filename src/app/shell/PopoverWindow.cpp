#include "app/shell/PopoverWindow.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "app/design/Shapes.hpp"
#include "app/shell/X11Selections.hpp"

namespace sentrel {

PopoverWindow::PopoverWindow(ContentFactory makeContent) : makeContent_(std::move(makeContent)) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The content draws the popover's rounded shape; the window around it draws nothing.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PopoverWindow::setTransient(bool transient) {
    // A transient popover closes itself on outside presses: that is what a popup window does.
    // Otherwise it stays until closed, above other windows, without a taskbar entry.
    setWindowFlags(transient ? Qt::Popup | Qt::FramelessWindowHint
                             : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void PopoverWindow::setContentSize(double width, double height) {
    contentWidth_ = static_cast<int>(std::lround(width));
    contentHeight_ = static_cast<int>(std::lround(height));
    fitToContent();
}

void PopoverWindow::loadContent() {
    if (content_ || !makeContent_)
        return;
    content_ = makeContent_(this);
    if (content_) {
        layout()->addWidget(content_);
        // The content's height changes as its rows come and go; the window follows.
        content_->installEventFilter(this);
    }
    fitToContent();
}

void PopoverWindow::fitToContent() {
    if (contentWidth_ > 0)
        setFixedWidth(contentWidth_);
    int height = contentHeight_;
    if (height <= 0 && content_) {
        // Zero: the content decides, at the popover's width.
        height = content_->hasHeightForWidth() ? content_->heightForWidth(contentWidth_)
                                               : content_->sizeHint().height();
        height = std::max({height, content_->minimumHeight(), 1});
        if (content_->maximumHeight() < QWIDGETSIZE_MAX)
            height = std::min(height, content_->maximumHeight());
    }
    if (height > 0)
        setFixedHeight(height);
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        const int before = height();
        fitToContent();
        if (isVisible() && height() != before)
            place();
    }
    return QWidget::eventFilter(watched, event);
}

void PopoverWindow::setDidCloseHandler(std::function<void()> handler) {
    didClose_ = std::move(handler);
}

QRect PopoverWindow::placement(const QRect& anchor, QSize size, PopoverEdge preferredEdge,
                               const QRect& available) {
    // The preferred edge is the one next to the status bar. A panel at the bottom of the screen
    // puts the popover above its icon instead.
    const bool anchorInUpperHalf = anchor.center().y() < available.center().y();
    const bool below = (preferredEdge == PopoverEdge::minY) == anchorInUpperHalf;
    int x = anchor.center().x() - size.width() / 2;
    int y = below ? anchor.bottom() + 1 : anchor.top() - size.height();
    x = std::clamp(x, available.left(),
                   std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(),
                   std::max(available.top(), available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void PopoverWindow::show(std::optional<ScreenRect> anchor, PopoverEdge preferredEdge) {
    fitToContent();
    if (anchor && !anchor->isEmpty()) {
        anchor_ = QRect(static_cast<int>(std::lround(anchor->x)),
                        static_cast<int>(std::lround(anchor->y)),
                        static_cast<int>(std::lround(anchor->width)),
                        static_cast<int>(std::lround(anchor->height)));
    } else {
        anchor_ = QRect(QCursor::pos(), QSize(1, 1));  // the tray did not say where it is
    }
    preferredEdge_ = preferredEdge;
    place();
    QWidget::show();
    raise();
}

void PopoverWindow::place() {
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    setGeometry(placement(anchor_, size(), preferredEdge_, available));
}

void PopoverWindow::performClose() {
    if (isVisible())
        hide();
}

std::optional<ScreenRect> PopoverWindow::contentWindowFrame() const {
    if (!isVisible())
        return std::nullopt;
    const QRect frame = frameGeometry();
    return ScreenRect{static_cast<double>(frame.x()), static_cast<double>(frame.y()),
                      static_cast<double>(frame.width()), static_cast<double>(frame.height())};
}

void PopoverWindow::makeContentWindowKey() {
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A compositor blends the clear corners with what lies beneath, edges smoothed. Without one
    // a translucent window's clear pixels show as paint: the window is cut to the rounded shape
    // instead.
    if (desktopComposites()) {
        clearMask();
        return;
    }
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), kCornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (didClose_)
        didClose_();
}

}  // namespace sentrel
