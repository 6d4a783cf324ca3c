#include "app/design/ShadowEffect.hpp"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace sentrel {
namespace {

std::vector<float> gaussianKernel(qreal sigma, int& radius) {
    radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * static_cast<std::size_t>(radius) + 1);
    float sum = 0;
    for (std::size_t index = 0; index < kernel.size(); ++index) {
        const int i = static_cast<int>(index) - radius;
        const auto weight = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[index] = weight;
        sum += weight;
    }
    for (float& weight : kernel)
        weight /= sum;
    return kernel;
}

// One pass of the separable blur, along rows (horizontal) or along columns.
QImage blurPass(const QImage& source, const std::vector<float>& kernel, int radius,
                bool horizontal) {
    QImage result(source.size(), QImage::Format_Alpha8);
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (std::size_t index = 0; index < kernel.size(); ++index) {
                const int k = static_cast<int>(index) - radius;
                const int sx = horizontal ? x + k : x;
                const int sy = horizontal ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                sum += kernel[index] * static_cast<float>(source.constScanLine(sy)[sx]);
            }
            out[x] = static_cast<uchar>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return result;
}

// The blurred alpha painted in one colour, the colour's own opacity on top.
QImage colorize(const QImage& alpha, const QColor& color) {
    QImage image(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const float opacity = color.alphaF();
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* in = alpha.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x) {
            const int a = static_cast<int>(std::lround(static_cast<float>(in[x]) * opacity));
            out[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    return image;
}

bool isVisible(const ShadowLayer& layer) {
    return layer.color.alpha() > 0;
}

}  // namespace

qreal shadowExtent(qreal radius) {
    return std::ceil(1.5 * std::max<qreal>(radius, 0)) + 1;
}

QImage blurAlpha(const QImage& alpha, qreal sigma) {
    QImage source = alpha.convertToFormat(QImage::Format_Alpha8);
    if (sigma < 0.2 || source.isNull())
        return source;
    int radius = 0;
    const std::vector<float> kernel = gaussianKernel(sigma, radius);
    return blurPass(blurPass(source, kernel, radius, true), kernel, radius, false);
}

ShadowEffect::ShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ShadowEffect::setLayers(std::vector<ShadowLayer> layers) {
    if (layers == layers_)
        return;
    layers_ = std::move(layers);
    updateBoundingRect();
    update();
}

QRectF ShadowEffect::boundingRectFor(const QRectF& sourceRect) const {
    QRectF bounds = sourceRect;
    for (const ShadowLayer& layer : layers_) {
        if (!isVisible(layer))
            continue;
        const qreal extent = shadowExtent(layer.radius);
        const QRectF base = layer.shape.isEmpty() ? sourceRect : layer.shape.boundingRect();
        bounds |= base.translated(layer.offset).adjusted(-extent, -extent, extent, extent);
    }
    return bounds;
}

void ShadowEffect::draw(QPainter* painter) {
    // The source is always drawn from its own rendering, never through drawSource(): when a
    // window is rendered into an image (grab(), render()), Qt 6.4 draws the source of an effect on
    // a nested widget offset twice from where it belongs.
    const bool needsPadding = std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) {
        return isVisible(layer) && layer.shape.isEmpty();
    });
    QPoint sourceOffset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &sourceOffset,
                                        needsPadding ? PadToEffectiveBoundingRect : NoPad);
    if (source.isNull())
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    cache_.resize(layers_.size());
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (!isVisible(layers_[i]))
            continue;
        QPointF topLeft;
        const QImage& shadow = shadowOf(i, source, sourceOffset, dpr, topLeft);
        painter->drawImage(topLeft + layers_[i].offset, shadow);
    }
    painter->drawPixmap(sourceOffset, source);
}

const QImage& ShadowEffect::shadowOf(std::size_t index, const QPixmap& source, QPointF sourceOffset,
                                     qreal devicePixelRatio, QPointF& topLeft) {
    const ShadowLayer& layer = layers_[index];
    Cached& cached = cache_[index];
    const qint64 sourceKey = layer.shape.isEmpty() ? source.cacheKey() : 0;
    const qreal dpr = layer.shape.isEmpty() ? source.devicePixelRatio() : devicePixelRatio;
    if (!cached.image.isNull() && cached.sourceKey == sourceKey && cached.layer == layer &&
        cached.devicePixelRatio == dpr) {
        topLeft = cached.topLeft;
        return cached.image;
    }

    QImage mask;
    if (layer.shape.isEmpty()) {
        // The source is already padded to the effect's bounds, which leave room for the blur.
        mask = source.toImage().convertToFormat(QImage::Format_Alpha8);
        topLeft = sourceOffset;
    } else {
        const qreal extent = shadowExtent(layer.radius);
        const QRectF bounds = layer.shape.boundingRect().adjusted(-extent, -extent, extent, extent);
        mask = QImage((bounds.size() * dpr).toSize(), QImage::Format_Alpha8);
        mask.fill(0);
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(dpr, dpr);
        maskPainter.translate(-bounds.topLeft());
        maskPainter.fillPath(layer.shape, Qt::black);
        maskPainter.end();
        topLeft = bounds.topLeft();
    }
    QImage shadow = colorize(blurAlpha(mask, layer.radius / 2 * dpr), layer.color);
    shadow.setDevicePixelRatio(dpr);
    cached = Cached{sourceKey, layer, dpr, topLeft, std::move(shadow)};
    return cached.image;
}

}  // namespace sentrel
