#include "app/design/Shapes.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace sentrel {
namespace {

QImage blank(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(ContinuousRoundedRectTest, FillsTheRectangleAndRoundsItsCornersSmoothly) {
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath path = continuousRoundedRect(rect, 12);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_TRUE(path.contains(rect.center()));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5))) << "edges are straight between corners";
    EXPECT_FALSE(path.contains(QPointF(1, 1))) << "the corner is cut";

    // A continuous corner leaves the straight edge about 1.53 radii from the corner, where a
    // circular one of the same radius is still straight.
    const QPointF start = path.elementAt(0);
    EXPECT_NEAR(start.x(), rect.right() - 1.52866483 * 12, 1e-6);
    EXPECT_EQ(start.y(), rect.top());
    QPainterPath circular;
    circular.addRoundedRect(rect, 12, 12);
    const QPointF nearCorner(rect.right() - 12.1, 0.05);
    EXPECT_TRUE(circular.contains(nearCorner));
    EXPECT_FALSE(path.contains(nearCorner));
}

TEST(ContinuousRoundedRectTest, FallsBackToCircularCornersWhenTheShapeIsTooSmall) {
    // Radius 16 on a 44-high button: continuous corners would need 2 * 24.5 of height.
    const QRectF rect(0, 0, 200, 44);
    QPainterPath expected;
    expected.addRoundedRect(rect, 16, 16);
    EXPECT_EQ(continuousRoundedRect(rect, 16), expected);
    // A radius beyond half the shorter side makes a capsule.
    EXPECT_EQ(continuousRoundedRect(rect, 40), capsule(rect));
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 8).isEmpty());
}

TEST(BorderTest, IsDrawnInsideTheShapesEdge) {
    QImage image = blank(60);
    QPainter painter(&image);
    strokeRoundedRectBorder(painter, QRectF(10, 10, 40, 40), 0, Qt::red, 2);
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(9, 30)), 0) << "nothing outside the edge";
    EXPECT_EQ(image.pixelColor(10, 30), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(11, 30), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(12, 30)), 0) << "exactly the line width inside";
    EXPECT_EQ(image.pixelColor(49, 30), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(50, 30)), 0);
    // Miter joins keep square corners square.
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
}

}  // namespace
}  // namespace sentrel
