#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/wording/LinuxWording.hpp"
#include "core/ports/UserNotifier.hpp"

namespace sentrel::app {

// The desktop's notifications with the texts a Linux user should read: the core's notices
// (a stalled lane, for example) pass through the Linux wording on their way to the desktop.
class WordedUserNotifier final : public UserNotifier {
public:
    explicit WordedUserNotifier(std::unique_ptr<UserNotifier> desktop)
        : desktop_(std::move(desktop)) {}

    void requestAuthorization(NotificationOptions options) override {
        desktop_->requestAuthorization(options);
    }
    void deliverNow(const std::string& identifier, const std::string& title,
                    const std::string& body) override {
        desktop_->deliverNow(identifier, linuxWording(title), linuxWording(body));
    }

private:
    std::unique_ptr<UserNotifier> desktop_;
};

}  // namespace sentrel::app
