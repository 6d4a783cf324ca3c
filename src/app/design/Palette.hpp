#pragma once

#include <QColor>

namespace sentrel {

// The design colours every window shares: a dark violet base, translucent white glass and a few
// accents. Each colour is made once, on first use, and lives until the process ends.
struct Palette {
    static const QColor& background();     // base layer of the mesh background
    static const QColor& surface();        // darker panel fill
    static const QColor& glassFill();      // white at 0.07: cards, segment track, secondary button
    static const QColor& glassStroke();    // white at 0.12: their hairline border
    static const QColor& accent();         // violet
    static const QColor& accentGlow();     // violet at 0.35
    static const QColor& success();        // green
    static const QColor& warning();        // amber
    static const QColor& textPrimary();    // white
    static const QColor& textSecondary();  // muted lavender
    static const QColor& textTertiary();   // dim lavender
    static const QColor& accentTint();     // violet at 0.06: tint layer of a glass card
};

}  // namespace sentrel
