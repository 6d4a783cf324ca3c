#pragma once

#include <string>

namespace sentrel {

// What the user is asked to allow notifications to do.
struct NotificationOptions {
    bool alert = false;
    bool sound = false;
    bool operator==(const NotificationOptions&) const = default;
};

// The desktop's user notifications. Called on the main thread.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Asks the user for permission to show notifications with the given options. The answer is
    // not reported: a refusal only means that later notifications are not shown.
    virtual void requestAuthorization(NotificationOptions options) = 0;
    // Shows a notification at once (no trigger, no completion handling). A notification with the
    // identifier of an earlier one replaces it.
    virtual void deliverNow(const std::string& identifier, const std::string& title,
                            const std::string& body) = 0;
};

}  // namespace sentrel
