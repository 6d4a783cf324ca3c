#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

// The words in which scripts address Safari and Google Chrome. Safari names a tab by its index in
// its window (from 1), Chrome by the tab's id.
struct BrowserVocabulary {
    enum class Kind { safari, chrome };

    Kind kind;
    std::string_view bundleID;
    std::string_view app;
    std::string_view frontTab;
    std::string_view tabKey;

    // "tab 3" (Safari) or "tab id 1501" (Chrome).
    std::string tabReference(std::string_view key) const;
    // The expression that runs `pageScript` in the tab held by the script variable t.
    std::string runPageScriptInT(std::string_view pageScript) const;

    static const BrowserVocabulary& safari();
    static const BrowserVocabulary& chrome();
    // Safari for "com.apple.Safari", Google Chrome for any other identifier.
    static const BrowserVocabulary& forBundleID(std::string_view bundleID);
};

// "sentrel_" followed by the UUID's hexadecimal digits without dashes, in upper case.
std::string browserPauseToken(std::string_view uuidText);

// Page scripts. They use single quotes only, so that they sit inside the double-quoted
// AppleScript string without escaping; only the system-made token enters them.

// Marks the page as paused by `token`, pauses and records every playing, not ended video and
// audio element of the top-level document, and evaluates to whether it paused anything.
std::string pausePageScript(std::string_view token);
// Evaluates to the text "true" when the pause of `token` recorded any element.
std::string pauseCheckPageScript(std::string_view token);
// Resumes what the pause of `token` recorded, as long as nobody touched it; answers "missing",
// "pending" or "done" (see the definition for the rules).
std::string resumePageScript(std::string_view token);

// Browser scripts.

// Answers "<window id>|<tab key>" of the front tab.
std::string browserIdentificationScript(const BrowserVocabulary& browser);
// Runs the pause page script in tab `tabKey` of window `windowID`; answers "<window id>|<tab key>"
// after pausing something and "" otherwise.
std::string browserTargetedPauseScript(const BrowserVocabulary& browser, std::string_view token,
                                       std::int64_t windowID, std::int64_t tabKey);
// Asks that tab whether the pause of `token` recorded anything ("true" when it did).
std::string browserVerificationScript(const BrowserVocabulary& browser, std::string_view token,
                                      std::int64_t windowID, std::int64_t tabKey);

// The paused-tab attempt of the resume: runs the resume page script in the paused tab within
// two seconds and returns its "pending" or "done"; falls through on anything else or an error.
std::string browserPausedTabAttempt(const BrowserVocabulary& browser, std::string_view token,
                                    std::int64_t windowID, std::int64_t tabKey);
// The token search of the resume: walks every tab of every window, from `startOffset` when the
// tabs still match `storedOrder`, within a four-second budget. Answers "pending", "done",
// "missing", "error" or "budget|<tabs covered>|<tab snapshot>".
std::string browserTokenSearch(const BrowserVocabulary& browser, std::string_view token,
                               std::int64_t startOffset, std::string_view storedOrder);
// The whole resume script: the paused-tab attempt when both ids are known, then the search.
std::string browserResumeScript(const BrowserVocabulary& browser, std::string_view token,
                                std::optional<std::int64_t> windowID,
                                std::optional<std::int64_t> tabKey, std::int64_t scanOffset,
                                const std::optional<std::string>& tabOrder);

}  // namespace sentrel
