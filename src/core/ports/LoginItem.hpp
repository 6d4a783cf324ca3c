#pragma once

#include <optional>
#include <string>

namespace sentrel {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// Whether the application starts when the user logs in: its login item, registered and
// unregistered.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns no value on success, else the error's description.
    virtual std::optional<std::string> registerApp() = 0;
    virtual std::optional<std::string> unregisterApp() = 0;
};

}  // namespace sentrel
