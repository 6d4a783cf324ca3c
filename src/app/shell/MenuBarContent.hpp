#pragma once

#include <functional>

class QWidget;

namespace sentrel {

class ActionEngine;
class CameraPresenceManager;
class CameraPrivacySettings;
class SettingsManager;

// What the popover content is built from: the settings store and the camera presence manager in
// its environment, the action engine, and the desktop's camera privacy link.
struct MenuBarContext {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    ActionEngine& actions;
    CameraPrivacySettings& cameraPrivacy;
};

// Builds the popover's content (the popover view) as a child of `parent`. Its preferences row
// reaches the running application delegate.
QWidget* makeMenuBarContent(const MenuBarContext& context, QWidget* parent);

}  // namespace sentrel
