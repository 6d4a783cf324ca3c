#pragma once

namespace sentrel {

// A point on the desktop, in the desktop's logical coordinates (origin at the top left of the
// virtual screen, y growing downwards).
struct ScreenPoint {
    double x = 0;
    double y = 0;
};

// A rectangle on the desktop in the same coordinates. An empty rectangle contains nothing.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open on the far edges, so that touching rectangles do not share a point.
    bool contains(ScreenPoint p) const {
        return !isEmpty() && p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace sentrel
