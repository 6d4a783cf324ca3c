#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ports/StatusBar.hpp"

namespace sentrel::sim {

// A status bar button that records what it was given and lets a test click it.
class ScriptedStatusBarButton final : public StatusBarButton {
public:
    bool setImage(const std::string& name, double side, bool isTemplate) override {
        imageName = knownImages.count(name) ? name : std::string{};
        imageSide = side;
        imageIsTemplate = isTemplate;
        return !imageName.empty();
    }
    void setAlphaValue(double alpha) override {
        alpha_ = alpha;
        alphaHistory.push_back(alpha);
        if (trace)
            trace("alpha " + fmt::format("{}", alpha));
    }
    double alphaValue() const override { return alpha_; }
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel = label; }
    void setAccessibilityValue(const std::string& value) override {
        accessibilityValue = value;
        if (trace)
            trace("value " + value);
    }
    void setAction(std::function<void(StatusButtonEvent)> action) override {
        action_ = std::move(action);
    }
    std::optional<ScreenRect> screenFrame() const override { return frame; }
    void performClick() override {
        if (menuAttached && *menuAttached) {
            openedMenus.push_back(**menuAttached);
            return;
        }
        click(StatusButtonEvent::none);
    }

    // A mouse-up on the button, as the platform sends it.
    void click(StatusButtonEvent event) {
        if (action_)
            action_(event);
    }

    std::set<std::string> knownImages{"mirel.menubar"};
    std::string imageName;
    double imageSide = 0;
    bool imageIsTemplate = false;
    std::vector<double> alphaHistory;
    // Told of every opacity and accessibility value set, as "alpha 0.3" and "value ...".
    std::function<void(const std::string&)> trace;
    std::string accessibilityLabel;
    std::string accessibilityValue;
    std::optional<ScreenRect> frame = ScreenRect{1200, 0, 30, 24};
    // Menus that a click opened, in order.
    std::vector<std::vector<StatusMenuItem>> openedMenus;
    // Set by the item: the menu currently attached to it.
    const std::optional<std::vector<StatusMenuItem>>* menuAttached = nullptr;

private:
    double alpha_ = 1.0;
    std::function<void(StatusButtonEvent)> action_;
};

class ScriptedStatusItem final : public StatusItem {
public:
    explicit ScriptedStatusItem(bool withButton) {
        if (withButton) {
            button_ = std::make_unique<ScriptedStatusBarButton>();
            button_->menuAttached = &menu;
        }
    }
    StatusBarButton* button() override { return button_.get(); }
    ScriptedStatusBarButton* scriptedButton() { return button_.get(); }
    void setMenu(std::optional<std::vector<StatusMenuItem>> newMenu) override {
        menu = std::move(newMenu);
    }

    std::optional<std::vector<StatusMenuItem>> menu;

private:
    std::unique_ptr<ScriptedStatusBarButton> button_;
};

// A status bar; without a tray its items have no button.
class ScriptedStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> makeStatusItem(double length) override {
        lengths.push_back(length);
        auto item = std::make_unique<ScriptedStatusItem>(hasTray);
        if (item->scriptedButton())
            item->scriptedButton()->trace = buttonTrace;
        last = item.get();
        return item;
    }

    bool hasTray = true;
    // Handed to the buttons made from now on (see ScriptedStatusBarButton::trace).
    std::function<void(const std::string&)> buttonTrace;
    std::vector<double> lengths;
    ScriptedStatusItem* last = nullptr;
};

}  // namespace sentrel::sim
