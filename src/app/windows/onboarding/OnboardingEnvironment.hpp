#pragma once

#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "app/wording/LinuxWording.hpp"

namespace sentrel {

class ActionEngine;
class CameraPort;
class CameraPresenceManager;
class CameraPrivacySettings;
class Executor;
class SettingsManager;

// What the onboarding window and its pages reach. Everything must outlive the window.
struct OnboardingEnvironment {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    ActionEngine& actions;
    // The camera authorization: read by the camera and completion pages, asked by the camera page.
    CameraPort& cameraAccess;
    CameraPrivacySettings& cameraPrivacy;
    // The main executor: camera answers are handed to it, and the completion reveal runs on it.
    std::shared_ptr<Executor> main;
};

// A text of the system as a Linux user reads it.
inline QString onboardingWording(std::string_view coreText) {
    return QString::fromStdString(app::linuxWording(coreText));
}

}  // namespace sentrel
