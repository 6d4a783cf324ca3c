#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/ScreenGeometry.hpp"

namespace sentrel {

// What made the status button send its action. `none` when the platform cannot tell (there is
// no current event).
enum class StatusButtonEvent { leftMouseUp, rightMouseUp, none };

// One entry of the status item's menu: a separator, or a titled item with an optional key
// equivalent (a single character, shown with the platform's command modifier) and its action.
struct StatusMenuItem {
    std::string title;
    std::string keyEquivalent;
    std::function<void()> action;
    bool isSeparator = false;

    static StatusMenuItem separator() { return StatusMenuItem{{}, {}, {}, true}; }
};

// The clickable face of a status item: an image whose opacity shows the monitoring state, an
// accessibility label and value, and one action for left and right mouse-up. Main thread.
class StatusBarButton {
public:
    virtual ~StatusBarButton() = default;

    // Shows the named image at `side` x `side` points, as a template image (drawn in the
    // status bar's colour) when asked; false, and no image, when the image does not exist.
    virtual bool setImage(const std::string& name, double side, bool isTemplate) = 0;
    // The opacity of the whole button, 0 to 1; reads back exactly what was set.
    virtual void setAlphaValue(double alpha) = 0;
    virtual double alphaValue() const = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
    virtual void setAccessibilityValue(const std::string& value) = 0;
    // The action sent on left mouse-up and on right mouse-up, with the event that caused it.
    virtual void setAction(std::function<void(StatusButtonEvent)> action) = 0;
    // The button's frame on the screen; none when the platform does not say where it is.
    virtual std::optional<ScreenRect> screenFrame() const = 0;
    // Clicks the button: with a menu attached to its item the menu opens, otherwise the action
    // is sent as for a click without a current event.
    virtual void performClick() = 0;
};

// One item in the system status bar (the menu bar's right side, the panel's tray on Linux).
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // None when the status bar cannot show a button (no tray on the desktop).
    virtual StatusBarButton* button() = 0;
    // Attaches a menu that a click on the button opens instead of sending the action; none
    // detaches it (a menu that is open stays open until it is dismissed).
    virtual void setMenu(std::optional<std::vector<StatusMenuItem>> menu) = 0;
};

// The system status bar.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item with a fixed length in points.
    virtual std::unique_ptr<StatusItem> makeStatusItem(double length) = 0;
};

}  // namespace sentrel
