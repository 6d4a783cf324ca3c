// The popover's real window on an X server without a compositor (with-xvfb): what shows at its
// corners is whatever lies beneath it, not a square background of the window's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTest>

#include "app/design/Shapes.hpp"
#include "app/shell/PopoverWindow.hpp"

namespace sentrel {
namespace {

const QColor kBeneath(255, 0, 0);
const QColor kPopover(0x1C, 0x1B, 0x2E);

// A stand-in for the popover content: the popover's rounded shape, filled.
class RoundedContent final : public QWidget {
public:
    explicit RoundedContent(QWidget* parent) : QWidget(parent) { setFixedSize(380, 300); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), PopoverWindow::kCornerRadius),
                         kPopover);
    }
};

bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(PopoverWindowX11Test, TheCornersShowWhatLiesBeneathThePopover) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A red window beneath the place where the popover opens.
    QWidget beneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    beneath.setAutoFillBackground(true);
    QPalette palette = beneath.palette();
    palette.setColor(QPalette::Window, kBeneath);
    beneath.setPalette(palette);
    beneath.setGeometry(80, 80, 420, 360);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));

    PopoverWindow popover([](QWidget* parent) { return new RoundedContent(parent); });
    popover.setTransient(true);
    popover.setContentSize(380, 0);
    popover.loadContent();
    popover.show(ScreenRect{280, 90, 20, 10}, PopoverEdge::minY);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    QTest::qWait(300);
    const QRect frame = popover.geometry();
    ASSERT_EQ(frame.size(), QSize(380, 300));

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage shot = screen.copy(frame);
    shot.save(QStringLiteral("popover-window-x11.png"));
    const QPoint corners[] = {{0, 0}, {379, 0}, {0, 299}, {379, 299}, {2, 2}, {377, 297}};
    for (const QPoint& corner : corners) {
        EXPECT_TRUE(near(shot.pixelColor(corner), kBeneath))
            << "corner " << corner.x() << "," << corner.y() << " shows "
            << shot.pixelColor(corner).name().toStdString();
    }
    // Inside the rounded shape, the popover.
    for (const QPoint& inside : {QPoint(190, 150), QPoint(1, 150), QPoint(190, 1), QPoint(30, 30)})
        EXPECT_TRUE(near(shot.pixelColor(inside), kPopover))
            << "inside " << inside.x() << "," << inside.y() << " shows "
            << shot.pixelColor(inside).name().toStdString();
    popover.performClose();
}

}  // namespace
}  // namespace sentrel
