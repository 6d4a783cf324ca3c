#pragma once

#include <string>

namespace sentrel {

// Notifications shown to the user outside the application's own windows. Main thread.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Asks for permission to show alerts with sound; the answer is not reported.
    virtual void requestAuthorization() = 0;
    // Shows a notification at once; a later one with the same identifier replaces it.
    virtual void deliver(const std::string& identifier, const std::string& title,
                         const std::string& body) = 0;
};

}  // namespace sentrel
