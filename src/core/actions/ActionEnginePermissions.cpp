// The automation permission check: departure actions only work when the desktop lets this
// process drive the browsers, players and scripting applications, and when the user's lock
// Shortcut exists. The check triggers the consent prompts, checks the lock Shortcut and the front
// browser tabs, and reports one text under "permissions".

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/runtime/CompletionCallback.hpp"

namespace sentrel {

namespace {

constexpr const char* kChecking = "Checking Automation access. Respond to any macOS prompts.";
constexpr const char* kKeyboardBackupOff =
    "Keyboard lock backup is off. Shield will try the Sentrel Lock shortcut first.";
constexpr const char* kShortcutFound =
    "Sentrel Lock shortcut found. Test Shield once while you're at your Mac.";
constexpr const char* kShortcutNotFound =
    "Sentrel Lock was not found. Create it with one Lock Screen action.";
// clang-format off
constexpr const char* kUnexpectedReadiness = "Browser JavaScript readiness returned an unexpected value. Select a normal media tab and check browser settings.";
// clang-format on

constexpr int kProbeTimeout = 60;
constexpr int kCheckTimeout = 3;

// Probed only when running, in this order.
constexpr std::array<std::string_view, 4> kProbeCandidates{
    ActionScripts::safariBundleID, ActionScripts::chromeBundleID, ActionScripts::musicBundleID,
    ActionScripts::spotifyBundleID};

bool isScriptingApplication(std::string_view bundleID) {
    return bundleID == ActionScripts::shortcutsEventsBundleID ||
           bundleID == ActionScripts::systemEventsBundleID;
}

bool isBrowser(std::string_view bundleID) {
    return bundleID == ActionScripts::safariBundleID || bundleID == ActionScripts::chromeBundleID;
}

// A probe's reply: the permission status in decimal, an optional sign first. No reply, an empty
// one or anything else gives -1.
std::int32_t probeCode(const std::optional<std::string>& reply) {
    if (!reply)
        return -1;
    std::string_view text = *reply;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return -1;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return -1;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(value);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += parts[i];
    }
    return text;
}

}  // namespace

void ActionEngine::checkAutomationPermissions() {
    ports_.notifier.requestAuthorization({.alert = true, .sound = true});
    if (permissionCommand_)
        permissionCommand_->cancel();
    permissionCommand_ = nullptr;
    permissionGeneration_ += 1;
    const std::int64_t generation = permissionGeneration_;

    std::vector<std::string> targets;
    for (const auto& bundleID : ports_.workspace.runningApplicationBundleIDs()) {
        if (std::find(kProbeCandidates.begin(), kProbeCandidates.end(), bundleID) !=
            kProbeCandidates.end())
            targets.push_back(bundleID);
    }
    targets.emplace_back(ActionScripts::shortcutsEventsBundleID);
    if (ports_.privacy.accessibilityTrusted())
        targets.emplace_back(ActionScripts::systemEventsBundleID);

    setStatus(kChecking, StatusPart::permissions);
    Task<void>::start(main_, runPermissionCheck(std::move(targets), generation));
}

Async<void> ActionEngine::runPermissionCheck(std::vector<std::string> targets,
                                             std::int64_t generation) {
    auto current = [this, generation] { return permissionGeneration_ == generation; };

    for (const auto& target : targets) {
        if (!isScriptingApplication(target) || isRunning(target))
            continue;
        Completion<std::optional<std::string>> opened;
        ports_.workspace.openApplication(target, false, completionCallback(opened));
        co_await opened;  // an application that cannot be opened is probed anyway
    }

    std::vector<std::pair<std::string, std::int32_t>> probes;
    for (const auto& target : targets) {
        if (!current())
            co_return;
        auto token = makeToken();
        permissionCommand_ = token;
        auto reply =
            co_await runScript(ActionScripts::askPermissionProbe(target), kProbeTimeout, token,
                               AutomationPriority::setup, DiagnosticBuffer::Lane::consent);
        probes.emplace_back(target, probeCode(reply));
    }
    if (!current())
        co_return;

    std::vector<std::string> messages;
    if (!ports_.privacy.accessibilityTrusted())
        messages.emplace_back(kKeyboardBackupOff);
    for (const auto& [bundleID, code] : probes) {
        if (code != 0)
            messages.push_back(automationFailureMessage(ActionScripts::appWord(bundleID), code));
    }

    // Each check gets a token of its own. A check the worker gave up on keeps running on its
    // lane and may still write its code (or a stall) into its token; with a shared token that
    // late write would become the next check's message, under the wrong lane.
    auto shortcutToken = makeToken();
    permissionCommand_ = shortcutToken;
    const bool found = co_await checkLockShortcutExists(shortcutToken);
    if (!current())
        co_return;
    messages.push_back(found ? std::string(kShortcutFound)
                             : shortcutToken->failureMessage("Shortcuts", kShortcutNotFound));

    for (const auto& target : targets) {
        if (!isBrowser(target))
            continue;
        if (!current())
            co_return;
        auto browserToken = makeToken();
        permissionCommand_ = browserToken;
        const bool ready = co_await checkBrowserJavaScript(target, browserToken);
        if (!ready)
            messages.push_back(
                browserToken->failureMessage(ActionScripts::appWord(target), kUnexpectedReadiness));
    }
    if (current())
        setStatus(joined(messages), StatusPart::permissions);
}

Async<bool> ActionEngine::checkLockShortcutExists(std::shared_ptr<AutomationCancellation> token) {
    if (!token)
        token = makeToken();
    co_await launchIfNeeded(std::string(ActionScripts::shortcutsEventsBundleID));
    const AutomationScript check =
        renderScript(ShortcutExistsIntent{std::string(ActionScripts::lockShortcutName)});
    auto reply = co_await runScript(check, kCheckTimeout, token, AutomationPriority::setup,
                                    DiagnosticBuffer::Lane::lock);
    co_return reply&&* reply == "true";
}

Async<bool> ActionEngine::checkBrowserJavaScript(std::string bundleID,
                                                 std::shared_ptr<AutomationCancellation> token) {
    if (!token)
        token = makeToken();
    const AutomationScript check =
        renderScript(TabJavaScriptCheckIntent{BrowserVocabulary::forBundleID(bundleID).kind});
    auto reply = co_await runScript(check, kCheckTimeout, token, AutomationPriority::setup,
                                    DiagnosticBuffer::Lane::playback);
    co_return reply&&* reply == "2";
}

}  // namespace sentrel
