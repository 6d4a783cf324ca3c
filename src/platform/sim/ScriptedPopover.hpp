#pragma once

#include <functional>
#include <optional>

#include "core/ports/Popover.hpp"

namespace sentrel::sim {

// A popover that remembers how it was configured and shown.
class ScriptedPopover final : public Popover {
public:
    void setTransient(bool value) override { transient = value; }
    void setAnimates(bool value) override { animates = value; }
    void setContentSize(double width, double height) override {
        contentWidth = width;
        contentHeight = height;
    }
    void loadContent() override { ++contentLoads; }
    void setDidCloseHandler(std::function<void()> handler) override {
        didClose_ = std::move(handler);
    }
    bool isShown() const override { return shown_; }
    void show(std::optional<ScreenRect> anchor, PopoverEdge edge) override {
        ++shows;
        lastAnchor = anchor;
        lastEdge = edge;
        shown_ = true;
    }
    void performClose() override {
        ++closeRequests;
        if (!shown_)
            return;
        shown_ = false;
        if (didClose_)
            didClose_();
    }
    std::optional<ScreenRect> contentWindowFrame() const override {
        if (!shown_)
            return std::nullopt;
        return frame;
    }
    void makeContentWindowKey() override { ++keyRequests; }

    bool transient = false;
    bool animates = true;
    double contentWidth = -1;
    double contentHeight = -1;
    int contentLoads = 0;
    int shows = 0;
    int closeRequests = 0;
    int keyRequests = 0;
    std::optional<ScreenRect> lastAnchor;
    PopoverEdge lastEdge = PopoverEdge::maxY;
    ScreenRect frame{1025, 24, 380, 500};

private:
    bool shown_ = false;
    std::function<void()> didClose_;
};

}  // namespace sentrel::sim
