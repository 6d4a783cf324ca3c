#pragma once

class QWidget;

namespace sentrel {

class ActionEngine;
class CameraPresenceManager;
class SettingsManager;

// What the popover content is built from: the settings store and the camera presence manager in
// its environment, and the action engine.
struct MenuBarContext {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    ActionEngine& actions;
};

// Builds the popover's content as a child of `parent`.
QWidget* makeMenuBarContent(const MenuBarContext& context, QWidget* parent);

}  // namespace sentrel
