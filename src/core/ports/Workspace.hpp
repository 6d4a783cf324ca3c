#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sentrel {

// The desktop's applications. Bundle identifiers are opaque texts compared exactly; known
// players and browsers are reported under their well-known identifiers.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The front application's identifier, or "" when there is none or it has none.
    virtual std::string frontmostApplicationBundleID() const = 0;
    // Identifiers of the running applications, in the order the desktop lists them.
    virtual std::vector<std::string> runningApplicationBundleIDs() const = 0;
    // Opens (launches) an application; `completion` gets no value on success, else the error's
    // description, and may be called on any thread.
    virtual void openApplication(const std::string& bundleID, bool activates,
                                 std::function<void(std::optional<std::string>)> completion) = 0;
};

}  // namespace sentrel
