// The browser half of PlaybackController: Safari and Google Chrome tabs.
//
// The page keeps the list of what a pause stopped, under a token made for that pause, so no
// media element ever has to be described over Apple Events; the system only has to find the
// tab again. The resume tries the paused tab first and then searches every tab for the token,
// within time budgets, and can continue an unfinished search on the next try.

#include <optional>
#include <string>
#include <string_view>

#include "core/actions/BrowserScripts.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/actions/ScriptText.hpp"

namespace sentrel {

namespace {

constexpr int kBrowserPauseTimeout = 3;
constexpr int kBrowserResumeTimeout = 10;

// Status texts, one line each.
// clang-format off
constexpr const char* kTabNotIdentified = "Could not identify the front browser tab. Playback left unchanged.";
constexpr const char* kNoPlayingMedia = "No playing media found in the front tab. Embedded frames and background tabs are not controlled.";
constexpr const char* kBrowserPauseUnconfirmed = "Browser pause was not confirmed. Check Automation and browser JavaScript permissions.";
constexpr const char* kOriginalTabGone = "Original tab changed or closed. Nothing resumed.";
constexpr const char* kResumePending = "Browser resume is pending or blocked by the page. Retrying briefly; resume manually if needed.";
constexpr const char* kResumeUnfinished = "Browser resume has not finished. Retrying briefly; resume manually if it stays paused.";
constexpr const char* kBrowserNotControlled = "Could not control the original browser tab. Check Automation and browser JavaScript permissions; the pause record is kept for retry.";
// clang-format on

struct TabIdentity {
    std::int64_t windowID;
    std::int64_t tabKey;
};

// "<window id>|<tab key>": two whole numbers, the tab key at least 1.
std::optional<TabIdentity> readTabIdentity(std::string_view reply) {
    const auto parts = splitAll(reply, '|');
    if (parts.size() != 2)
        return std::nullopt;
    const auto windowID = readWholeNumber(parts[0]);
    const auto tabKey = readWholeNumber(parts[1]);
    if (!windowID || !tabKey || *tabKey < 1)
        return std::nullopt;
    return TabIdentity{*windowID, *tabKey};
}

// "budget|<tabs covered>|<snapshot>", split at the first two "|" only: the snapshot itself is
// made of "|"-terminated entries.
struct BudgetReply {
    std::int64_t scanOffset = 0;
    std::optional<std::string> tabOrder;
};
BudgetReply readBudgetReply(std::string_view reply) {
    BudgetReply budget;
    const std::size_t first = reply.find('|');
    if (first == std::string_view::npos)
        return budget;
    const std::string_view rest = reply.substr(first + 1);
    const std::size_t second = rest.find('|');
    budget.scanOffset = readWholeNumber(rest.substr(0, second)).value_or(0);
    if (second != std::string_view::npos)
        budget.tabOrder = std::string(rest.substr(second + 1));
    return budget;
}

}  // namespace

Async<std::optional<std::string>> PlaybackController::pauseBrowser(const BrowserVocabulary* browser,
                                                                   std::int64_t generation) {
    const std::string token = browserPauseToken(uuidSource_());

    // Scripts are named before co_await: g++ 12 destroys braced temporaries there twice.
    const AutomationScript identify = renderScript(TabIdentifyIntent{browser->kind});
    const auto identified = co_await runScript(identify, kBrowserPauseTimeout);
    const TaskRef task = co_await thisTask();
    if (generation_ != generation || task.isCancelled())
        co_return std::nullopt;
    const auto tab = identified ? readTabIdentity(*identified) : std::nullopt;
    if (!tab)
        co_return mappedFailureOr(kTabNotIdentified);

    // The record exists before the page is touched, so that a pause that was sent but not
    // confirmed can still be resumed.
    browserPause_ = BrowserPause{std::string(browser->bundleID),
                                 token,
                                 clock_.now(),
                                 tab->windowID,
                                 tab->tabKey,
                                 0,
                                 std::nullopt};
    const AutomationScript pauseTab =
        renderScript(TabPauseIntent{browser->kind, token, tab->windowID, tab->tabKey});
    const auto paused = co_await runScript(pauseTab, kBrowserPauseTimeout);
    if (generation_ != generation)
        co_return std::nullopt;
    if (paused) {
        if (paused->empty()) {
            browserPause_.reset();
            co_return kNoPlayingMedia;
        }
        const auto parts = splitAll(*paused, '|');
        if (parts.size() == 2 && browserPause_) {
            browserPause_->windowID = readWholeNumber(parts[0]);
            browserPause_->tabIndex = readWholeNumber(parts[1]);
        }
        co_return std::nullopt;
    }

    // No reply: the page may still have paused something. Ask it, and keep the record only
    // when it did, so that a resume is worth trying.
    const auto pauseCode = lastEventError_;
    bool pageHoldsPause = false;
    if (browserPause_ && browserPause_->windowID && browserPause_->tabIndex &&
        *browserPause_->tabIndex >= 1) {
        const AutomationScript verify = renderScript(TabPauseCheckIntent{
            browser->kind, token, *browserPause_->windowID, *browserPause_->tabIndex});
        const auto verified = co_await runScript(verify, kBrowserPauseTimeout);
        if (generation_ != generation)
            co_return std::nullopt;
        pageHoldsPause = verified && *verified == "true";
    }
    if (!pageHoldsPause)
        browserPause_.reset();
    // The pause script's own failure explains more than the verification's.
    if (pauseCode) {
        lastEventError_ = pauseCode;
        co_return automationFailureMessage("Player", *pauseCode);
    }
    co_return mappedFailureOr(kBrowserPauseUnconfirmed);
}

Async<std::optional<std::string>> PlaybackController::resumeBrowser(std::int64_t generation) {
    const BrowserPause record = *browserPause_;
    if (!injectedRunner_ && !isRunning(record.bundleID)) {
        browserPause_.reset();
        co_return std::nullopt;
    }
    const auto& browser = BrowserVocabulary::forBundleID(record.bundleID);
    const AutomationScript resumeTab =
        renderScript(TabResumeIntent{browser.kind, record.token, record.windowID, record.tabIndex,
                                     record.scanOffset, record.tabOrder.value_or("")});
    const auto reply = co_await runScript(resumeTab, kBrowserResumeTimeout);
    if (generation_ != generation)
        co_return std::nullopt;

    if (reply == "done") {
        browserPause_.reset();
        co_return std::nullopt;
    }
    if (reply == "missing") {
        browserPause_.reset();
        co_return kOriginalTabGone;
    }
    if (reply == "pending")
        co_return kResumePending;
    if (reply && reply->starts_with("budget|")) {
        // The next try continues the search where this one stopped, while the tabs stay the
        // same.
        const BudgetReply budget = readBudgetReply(*reply);
        if (browserPause_) {
            browserPause_->scanOffset = budget.scanOffset;
            browserPause_->tabOrder = budget.tabOrder;
        }
        co_return kResumeUnfinished;
    }
    co_return mappedFailureOr(kBrowserNotControlled);
}

}  // namespace sentrel
