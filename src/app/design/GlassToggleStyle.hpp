#pragma once

#include <QColor>

#include "app/design/ToggleSwitch.hpp"

namespace sentrel {

// The glass look for an ordinary toggle: the standard switch, showing `onColor` when on. Applied
// to a toggle it keeps that toggle's own label and binding.
struct GlassToggleStyle {
    QColor onColor;

    void apply(ToggleSwitch& toggle) const { toggle.setOnColor(onColor); }

    // A switch in this style whose label is hidden (it names the switch for accessibility only),
    // showing `on`.
    ToggleSwitch* makeSwitch(const QString& label, bool on) const {
        auto* toggle = new ToggleSwitch(label);
        toggle->setLabelHidden(true);
        apply(*toggle);
        toggle->setChecked(on);
        return toggle;
    }
};

}  // namespace sentrel
