#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace sentrel {

// One coloured, blurred shadow. The blur radius follows the usual convention for shadow radii: a
// Gaussian whose standard deviation is half the radius, so it fades out about 1.5 radii away.
struct ShadowLayer {
    QColor color;        // a transparent colour draws nothing
    qreal radius = 0;    // in points
    QPointF offset;      // in points, positive downwards
    QPainterPath shape;  // in the widget's coordinates; empty: the widget's own rendering

    friend bool operator==(const ShadowLayer&, const ShadowLayer&) = default;
};

// Draws shadows behind a widget, beyond its own rectangle where they spread (a widget cannot
// paint outside itself; its effect can). A layer without a shape casts the shadow of everything
// the widget draws, its opacity multiplied by the shadow colour's, as a glow around a symbol
// needs; a layer with a shape casts only that shape's shadow.
class ShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ShadowEffect(QObject* parent = nullptr);

    void setLayers(std::vector<ShadowLayer> layers);
    const std::vector<ShadowLayer>& layers() const { return layers_; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    struct Cached {
        qint64 sourceKey = 0;
        ShadowLayer layer;
        qreal devicePixelRatio = 0;
        QPointF topLeft;
        QImage image;
    };

    const QImage& shadowOf(std::size_t index, const QPixmap& source, QPointF sourceOffset,
                           qreal devicePixelRatio, QPointF& topLeft);

    std::vector<ShadowLayer> layers_;
    std::vector<Cached> cache_;
};

// The spread of a shadow of this radius beyond its shape, in points.
qreal shadowExtent(qreal radius);

// A Gaussian blur of an 8-bit alpha image with the given standard deviation in pixels; pixels
// outside the image count as transparent.
QImage blurAlpha(const QImage& alpha, qreal sigma);

}  // namespace sentrel
