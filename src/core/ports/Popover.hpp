#pragma once

#include <functional>
#include <optional>

#include "core/ports/ScreenGeometry.hpp"

namespace sentrel {

// The edge of the anchor that the popover prefers to open at. `minY` is the edge nearest the
// panel that holds the status icon (below the icon when the panel is at the top of the screen).
enum class PopoverEdge { minY, maxY };

// A transient panel anchored at the status button that hosts the popover content. Main thread.
class Popover {
public:
    virtual ~Popover() = default;

    // Transient: the platform closes it when the user interacts outside it.
    virtual void setTransient(bool transient) = 0;
    virtual void setAnimates(bool animates) = 0;
    // A height of zero lets the hosted content set the height.
    virtual void setContentSize(double width, double height) = 0;
    // Builds the hosted content (the popover view with the settings store and the camera presence
    // manager in its environment).
    virtual void loadContent() = 0;
    // Called after every close, whoever closed it.
    virtual void setDidCloseHandler(std::function<void()> handler) = 0;

    virtual bool isShown() const = 0;
    virtual void show(std::optional<ScreenRect> anchor, PopoverEdge preferredEdge) = 0;
    // Asks the popover to close; the did-close handler follows.
    virtual void performClose() = 0;
    // The frame of the window that holds the content; none when there is no such window.
    virtual std::optional<ScreenRect> contentWindowFrame() const = 0;
    // Makes the content's window the key window (it takes keyboard input).
    virtual void makeContentWindowKey() = 0;
};

}  // namespace sentrel
