#pragma once

#include <QColor>

#include "app/design/ToggleSwitch.hpp"

namespace sentrel {

// The glass look for an ordinary toggle: the standard switch, showing `onColor` when on. Applied
// to a toggle it keeps that toggle's own label and binding.
struct GlassToggleStyle {
    QColor onColor;

    void apply(ToggleSwitch& toggle) const { toggle.setOnColor(onColor); }
};

}  // namespace sentrel
