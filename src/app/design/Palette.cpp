#include "app/design/Palette.hpp"

#include "app/design/Color.hpp"

namespace sentrel {
namespace {

const QColor& white() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 1);
    return color;
}

}  // namespace

// Function-local statics: made on first use, and safely so if that use is on any thread.
const QColor& Palette::background() {
    static const QColor color = colorFromHex(u"1C1B2E");
    return color;
}

const QColor& Palette::surface() {
    static const QColor color = colorFromHex(u"16152A");
    return color;
}

const QColor& Palette::glassFill() {
    static const QColor color = withOpacity(white(), 0.07);
    return color;
}

const QColor& Palette::glassStroke() {
    static const QColor color = withOpacity(white(), 0.12);
    return color;
}

const QColor& Palette::accent() {
    static const QColor color = colorFromHex(u"8B5CF6");
    return color;
}

const QColor& Palette::accentGlow() {
    static const QColor color = withOpacity(colorFromHex(u"8B5CF6"), 0.35);
    return color;
}

const QColor& Palette::success() {
    static const QColor color = colorFromHex(u"22C55E");
    return color;
}

const QColor& Palette::warning() {
    static const QColor color = colorFromHex(u"F59E0B");
    return color;
}

const QColor& Palette::textPrimary() {
    return white();
}

const QColor& Palette::textSecondary() {
    static const QColor color = colorFromHex(u"9896B0");
    return color;
}

const QColor& Palette::textTertiary() {
    static const QColor color = colorFromHex(u"6B6980");
    return color;
}

const QColor& Palette::accentTint() {
    static const QColor color = withOpacity(colorFromHex(u"8B5CF6"), 0.06);
    return color;
}

}  // namespace sentrel
