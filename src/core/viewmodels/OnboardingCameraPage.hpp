#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Signal.hpp"

namespace sentrel {

// What a button of the camera page does when pressed.
enum class OnboardingCameraAction { advance, openCameraSettings, requestCameraAccess };

// One button of the camera page, top to bottom.
struct OnboardingCameraButton {
    enum class Kind { primary, secondary };
    enum class Tint { accent, success };

    Kind kind = Kind::primary;
    std::string_view label;
    std::optional<std::string_view> icon;
    Tint tint = Tint::accent;
    OnboardingCameraAction action = OnboardingCameraAction::advance;
    bool enabled = true;

    friend bool operator==(const OnboardingCameraButton&, const OnboardingCameraButton&) = default;
};

// The camera page's state: the camera authorization as last read and whether an access request is
// out. The page shows the permission row, the hint while access is blocked (denied or
// restricted) and the buttons of buttonsFor(). It reads the authorization when it comes on
// screen, whenever a window of the application becomes key and at the end of a request.
//
// Made for one page: create it with make(); an access answer that arrives after the page is gone
// (for example after "Skip for Now" moved on) does nothing. Main thread, except the answer of
// a request, which may come on any thread and is handed to `main`.
class OnboardingCameraPage : public std::enable_shared_from_this<OnboardingCameraPage> {
public:
    // `initialStatus` is the authorization the container read when it created the page.
    static std::shared_ptr<OnboardingCameraPage> make(CameraPort& camera,
                                                      std::shared_ptr<Executor> main,
                                                      CameraAuthorizationStatus initialStatus);

    CameraAuthorizationStatus permissionStatus() const { return permissionStatus_; }
    bool requesting() const { return requesting_; }
    bool isGranted() const { return permissionStatus_ == CameraAuthorizationStatus::authorized; }
    bool isBlocked() const {
        return permissionStatus_ == CameraAuthorizationStatus::denied ||
               permissionStatus_ == CameraAuthorizationStatus::restricted;
    }

    // The buttons for the current state.
    std::vector<OnboardingCameraButton> buttons() const {
        return buttonsFor(permissionStatus_, requesting_);
    }
    static std::vector<OnboardingCameraButton> buttonsFor(CameraAuthorizationStatus status,
                                                          bool requesting);

    // Reads the camera authorization now.
    void refreshPermissionStatus();
    // Asks for camera access; `requesting` holds until the answer, which is then ignored in
    // favour of a fresh read of the authorization.
    void requestCameraAccess();

    // After every change of what the page shows.
    Signal<> changed;

private:
    OnboardingCameraPage(CameraPort& camera, std::shared_ptr<Executor> main,
                         CameraAuthorizationStatus initialStatus);
    void accessAnswered();

    CameraPort& camera_;
    std::shared_ptr<Executor> main_;
    CameraAuthorizationStatus permissionStatus_;
    bool requesting_ = false;
};

}  // namespace sentrel
