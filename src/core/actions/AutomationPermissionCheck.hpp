#pragma once

// The automation permission check: departure actions only work when the desktop lets this
// process drive the browsers, players and scripting applications, and when the user's lock
// Shortcut exists. The check triggers the consent prompts, checks the lock Shortcut and the front
// browser tabs, and reports one text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationRunner.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "core/ports/UserNotifier.hpp"
#include "core/ports/Workspace.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Task.hpp"

namespace sentrel {

// Lives on the main executor like the action engine that owns it: every member is called there,
// and the check runs in a task bound to that executor that refers to it directly, so it must
// outlive that task. A newer check or stop() makes a running one end without reporting.
class AutomationPermissionCheck final {
public:
    struct Ports {
        Workspace& workspace;
        PrivacyAccess& privacy;
        UserNotifier& notifier;
    };

    // `report` gets the check's text on the main executor: first that it is checking, then what
    // it found.
    AutomationPermissionCheck(AutomationRunner& automation, Ports ports,
                              std::shared_ptr<Executor> main, const Clock& clock,
                              std::function<void(std::string)> report);
    AutomationPermissionCheck(const AutomationPermissionCheck&) = delete;
    AutomationPermissionCheck& operator=(const AutomationPermissionCheck&) = delete;

    // Asks for notification permission and starts a check, ending the one that runs.
    void start();
    // Ends the running check (its command in flight is cancelled) without a report.
    void stop();

    // The command of the check's current step; none when none has started or after stop().
    std::shared_ptr<AutomationCancellation> command() const { return command_; }

private:
    Async<void> run(std::vector<std::string> targets, std::int64_t generation);
    Async<bool> lockShortcutExists(std::shared_ptr<AutomationCancellation> token);
    Async<bool> browserJavaScriptReady(std::string bundleID,
                                       std::shared_ptr<AutomationCancellation> token);

    AutomationRunner& automation_;
    Ports ports_;
    std::shared_ptr<Executor> main_;
    const Clock& clock_;
    std::function<void(std::string)> report_;

    std::int64_t generation_ = 0;
    std::shared_ptr<AutomationCancellation> command_;
};

}  // namespace sentrel
