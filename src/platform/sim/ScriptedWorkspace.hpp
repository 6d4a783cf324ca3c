#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/actions/ActionScripts.hpp"
#include "core/ports/Workspace.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel::sim {

// A desktop's application list as the test sets it. Opening an installed application makes it
// run after `openLatency`; the completion arrives on `deliveries`.
class ScriptedWorkspace final : public Workspace {
public:
    struct Open {
        std::string bundleID;
        bool activates;
    };

    explicit ScriptedWorkspace(std::shared_ptr<Executor> deliveries)
        : deliveries_(std::move(deliveries)) {}

    std::string front;
    std::vector<std::string> running;
    // Applications that can be opened; anything else fails to open.
    std::set<std::string> installed{std::string(ActionScripts::shortcutsEventsBundleID),
                                    std::string(ActionScripts::systemEventsBundleID)};
    Seconds openLatency{0.5};
    std::vector<Open> opens;

    std::string frontmostApplicationBundleID() const override { return front; }
    std::vector<std::string> runningApplicationBundleIDs() const override { return running; }

    void openApplication(const std::string& bundleID, bool activates,
                         std::function<void(std::optional<std::string>)> completion) override {
        opens.push_back(Open{bundleID, activates});
        const bool known = installed.count(bundleID) != 0;
        deliveries_->postAfter(openLatency, [this, bundleID, known, completion] {
            if (!known) {
                completion(std::string("The application cannot be found."));
                return;
            }
            if (std::find(running.begin(), running.end(), bundleID) == running.end())
                running.push_back(bundleID);
            completion(std::nullopt);
        });
    }

private:
    std::shared_ptr<Executor> deliveries_;
};

}  // namespace sentrel::sim
