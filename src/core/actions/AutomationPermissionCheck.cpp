#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/actions/AutomationPermissionCheck.hpp"

#include "core/actions/ActionScripts.hpp"
#include "core/actions/BackgroundLaunch.hpp"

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

AutomationPermissionCheck::AutomationPermissionCheck(AutomationRunner& automation, Ports ports,
                                                     std::shared_ptr<Executor> main,
                                                     const Clock& clock,
                                                     std::function<void(std::string)> report)
    : automation_(automation),
      ports_(ports),
      main_(std::move(main)),
      clock_(clock),
      report_(std::move(report)) {}

void AutomationPermissionCheck::stop() {
    generation_ += 1;
    if (command_)
        command_->cancel();
    command_ = nullptr;
}

void AutomationPermissionCheck::start() {
    ports_.notifier.requestAuthorization({.alert = true, .sound = true});
    stop();
    const std::int64_t generation = generation_;

    std::vector<std::string> targets;
    for (const auto& bundleID : ports_.workspace.runningApplicationBundleIDs()) {
        if (std::find(kProbeCandidates.begin(), kProbeCandidates.end(), bundleID) !=
            kProbeCandidates.end())
            targets.push_back(bundleID);
    }
    targets.emplace_back(ActionScripts::shortcutsEventsBundleID);
    if (ports_.privacy.accessibilityTrusted())
        targets.emplace_back(ActionScripts::systemEventsBundleID);

    report_(kChecking);
    Task<void>::start(main_, run(std::move(targets), generation));
}

Async<void> AutomationPermissionCheck::run(std::vector<std::string> targets,
                                           std::int64_t generation) {
    auto current = [this, generation] { return generation_ == generation; };

    // An application that cannot be opened is probed anyway.
    for (const auto& target : targets) {
        if (isScriptingApplication(target))
            co_await launchInBackgroundIfNeeded(ports_.workspace, target);
    }

    std::vector<std::pair<std::string, std::int32_t>> probes;
    for (const auto& target : targets) {
        if (!current())
            co_return;
        auto token = std::make_shared<AutomationCancellation>(clock_);
        command_ = token;
        auto reply = co_await automation_.run(ActionScripts::askPermissionProbe(target),
                                              kProbeTimeout, token, AutomationPriority::setup,
                                              DiagnosticBuffer::Lane::consent);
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
    auto shortcutToken = std::make_shared<AutomationCancellation>(clock_);
    command_ = shortcutToken;
    const bool found = co_await lockShortcutExists(shortcutToken);
    if (!current())
        co_return;
    messages.push_back(found ? std::string(kShortcutFound)
                             : shortcutToken->failureMessage("Shortcuts", kShortcutNotFound));

    for (const auto& target : targets) {
        if (!isBrowser(target))
            continue;
        if (!current())
            co_return;
        auto browserToken = std::make_shared<AutomationCancellation>(clock_);
        command_ = browserToken;
        const bool ready = co_await browserJavaScriptReady(target, browserToken);
        if (!ready)
            messages.push_back(
                browserToken->failureMessage(ActionScripts::appWord(target), kUnexpectedReadiness));
    }
    if (current())
        report_(joined(messages));
}

Async<bool> AutomationPermissionCheck::lockShortcutExists(
    std::shared_ptr<AutomationCancellation> token) {
    co_await launchInBackgroundIfNeeded(ports_.workspace,
                                        std::string(ActionScripts::shortcutsEventsBundleID));
    const AutomationScript check =
        renderScript(ShortcutExistsIntent{std::string(ActionScripts::lockShortcutName)});
    auto reply = co_await automation_.run(check, kCheckTimeout, token, AutomationPriority::setup,
                                          DiagnosticBuffer::Lane::lock);
    co_return reply&&* reply == "true";
}

Async<bool> AutomationPermissionCheck::browserJavaScriptReady(
    std::string bundleID, std::shared_ptr<AutomationCancellation> token) {
    const AutomationScript check =
        renderScript(TabJavaScriptCheckIntent{BrowserVocabulary::forBundleID(bundleID).kind});
    auto reply = co_await automation_.run(check, kCheckTimeout, token, AutomationPriority::setup,
                                          DiagnosticBuffer::Lane::playback);
    co_return reply&&* reply == "2";
}

}  // namespace sentrel
