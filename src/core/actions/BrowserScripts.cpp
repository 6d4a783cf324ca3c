#include "core/actions/BrowserScripts.hpp"

#include <fmt/format.h>

#include <cctype>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/ScriptText.hpp"

namespace sentrel {

namespace {

std::string number(std::int64_t value) {
    return fmt::format("{}", value);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

// The script texts are kept on one line per part, as they are sent, so that they can be read
// and searched for whole.
// clang-format off

std::string BrowserVocabulary::tabReference(std::string_view key) const {
    if (kind == Kind::safari)
        return "tab " + std::string(key);
    return "tab id " + std::string(key);
}

std::string BrowserVocabulary::runPageScriptInT(std::string_view pageScript) const {
    if (kind == Kind::safari)
        return "do JavaScript \"" + std::string(pageScript) + "\" in t";
    return "execute t javascript \"" + std::string(pageScript) + "\"";
}

const BrowserVocabulary& BrowserVocabulary::safari() {
    static const BrowserVocabulary vocabulary{Kind::safari, ActionScripts::safariBundleID, "Safari", "current tab of front window", "index"};
    return vocabulary;
}

const BrowserVocabulary& BrowserVocabulary::chrome() {
    static const BrowserVocabulary vocabulary{Kind::chrome, ActionScripts::chromeBundleID, "Google Chrome", "active tab of front window", "id"};
    return vocabulary;
}

// clang-format on

const BrowserVocabulary& BrowserVocabulary::forBundleID(std::string_view bundleID) {
    return bundleID == ActionScripts::safariBundleID ? safari() : chrome();
}

std::string browserPauseToken(std::string_view uuidText) {
    std::string token = "sentrel_";
    for (char c : uuidText) {
        if (c != '-')
            token += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return token;
}

// clang-format off

std::string pausePageScript(std::string_view token) {
    const std::string t(token);
    return "window.sentrelCurrentToken='" + t + "';window." + t + "={url:location.href,items:[]};document.querySelectorAll('video,audio').forEach(function(v){if(!v.paused&&!v.ended){v.pause();window." + t + ".items.push({v:v,t:v.currentTime,src:v.currentSrc,obj:v.srcObject});}});window." + t + ".items.length>0;";
}

std::string pauseCheckPageScript(std::string_view token) {
    const std::string t(token);
    return "String(Boolean(window." + t + "&&window." + t + ".items&&window." + t + ".items.length))";
}

// One self-invoking function; its answer is "missing", "pending" or "done".
// - missing: no record of this pause, or the page no longer has the paused address (it was
//   reloaded or navigated away);
// - pending: an earlier call for this token is still starting playback, or this call has just
//   started it: play() is asynchronous, so success shows only on the next call;
// - done: nothing recorded is still waiting to be played; the record is deleted.
// Only elements nobody touched are played: still in the document, paused, not ended, with the
// same source and stream, and within half a second of the recorded time. Each play first checks
// that no newer pause took the page over, and pauses again when one did while play() was
// starting. An element whose play() fails stays recorded for the next call.
std::string resumePageScript(std::string_view token) {
    return "(function(){var k='" + std::string(token) + "';var r=window[k];"
           "if(!r||r.url!==location.href)return 'missing';"
           "if(r.pending)return 'pending';"
           "r.items=r.items.filter(function(i){var v=i.v;return v.isConnected&&v.paused&&!v.ended&&v.currentSrc===i.src&&v.srcObject===i.obj&&Math.abs(v.currentTime-i.t)<0.5;});"
           "if(r.items.length===0){delete window[k];return 'done';}"
           "r.pending=true;var kept=[];"
           "Promise.all(r.items.map(function(i){var v=i.v;"
           "return Promise.resolve().then(function(){"
           "if(window.sentrelCurrentToken!==k)return;"
           "return Promise.resolve().then(function(){return v.play();}).then(function(){"
           "if(window.sentrelCurrentToken!==k&&v.currentSrc===i.src&&v.srcObject===i.obj)v.pause();"
           "},function(){kept.push(i);});"
           "}).catch(function(){});"
           "})).then(function(){r.items=kept;r.pending=false;});"
           "return 'pending';})()";
}

std::string browserIdentificationScript(const BrowserVocabulary& browser) {
    const std::string app(browser.app), frontTab(browser.frontTab), tabKey(browser.tabKey);
    return "tell application \"" + app + "\"\n    set t to " + frontTab + "\n    return (id of front window as text) & \"|\" & (" + tabKey + " of t as text)\nend tell";
}

std::string browserTargetedPauseScript(const BrowserVocabulary& browser, std::string_view token,
                                       std::int64_t windowID, std::int64_t tabKey) {
    const std::string app(browser.app), frontTab(browser.frontTab), key(browser.tabKey);
    const std::string guard = browser.kind == BrowserVocabulary::Kind::safari
        ? "if tabNumber < 1 or tabNumber > (count of tabs of front window) then return \"\""
        : "if tabNumber < 1 then return \"\"";
    // Written for the front tab, then pinned to the identified tab: the page script has to run
    // in exactly that tab, even if the user switched tabs since it was identified.
    std::string script = "tell application \"" + app + "\"\n    set t to " + frontTab + "\n    set tabNumber to " + key + " of t\n    " + guard + "\n    set didPause to " + browser.runPageScriptInT(pausePageScript(token)) + "\n    if didPause is true then return (id of front window as text) & \"|\" & (tabNumber as text)\n    return \"\"\nend tell";
    const std::string w = number(windowID);
    replaceAll(script, "set t to " + frontTab, "set t to " + browser.tabReference(number(tabKey)) + " of window id " + w);
    replaceAll(script, "tabs of front window", "tabs of window id " + w);
    replaceAll(script, "id of front window as text", "id of window id " + w + " as text");
    return script;
}

std::string browserVerificationScript(const BrowserVocabulary& browser, std::string_view token,
                                      std::int64_t windowID, std::int64_t tabKey) {
    const std::string app(browser.app), q = pauseCheckPageScript(token);
    const std::string w = number(windowID), n = number(tabKey);
    const std::string v = browser.kind == BrowserVocabulary::Kind::safari
        ? "do JavaScript \"" + q + "\" in tab " + n + " of window id " + w
        : "execute tab id " + n + " of window id " + w + " javascript \"" + q + "\"";
    return "tell application \"" + app + "\" to " + v;
}

std::string browserPausedTabAttempt(const BrowserVocabulary& browser, std::string_view token,
                                    std::int64_t windowID, std::int64_t tabKey) {
    return "try\n    with timeout of 2 seconds\n        set t to " + browser.tabReference(number(tabKey)) + " of window id " + number(windowID) + "\n        set matched to " + browser.runPageScriptInT(resumePageScript(token)) + "\n    end timeout\n    if matched is \"pending\" then return \"pending\"\n    if matched is \"done\" then return \"done\"\non error\n    -- The original window or index may be gone; scan tokens.\nend try";
}

// The budget clock starts here, after the paused-tab attempt. Window ids and tab keys come in
// two bulk requests; the snapshot names every tab as "<window id>:<tab key>|" so that a later
// try can tell whether the tabs it skips are still the ones this try covered. The time is the
// scripting runtime's own ("current date", whole seconds), asked outside the browser.
std::string browserTokenSearch(const BrowserVocabulary& browser, std::string_view token,
                               std::int64_t startOffset, std::string_view storedOrder) {
    const std::string key(browser.tabKey);
    return "-- The paused tab did not answer: search every tab of every window for the token.\n"
           "    tell current application to set searchStart to current date\n"
           "    try\n"
           "        with timeout of 3 seconds\n"
           "            set windowIds to id of every window\n"
           "            set tabKeys to " + key + " of every tab of every window\n"
           "        end timeout\n"
           "    on error\n"
           "        return \"error\"\n"
           "    end try\n"
           "    set snapshot to \"\"\n"
           "    repeat with w from 1 to count of windowIds\n"
           "        set keysOfWindow to item w of tabKeys\n"
           "        repeat with j from 1 to count of keysOfWindow\n"
           "            set snapshot to snapshot & ((item w of windowIds) as text) & \":\" & ((item j of keysOfWindow) as text) & \"|\"\n"
           "        end repeat\n"
           "    end repeat\n"
           "    set startOffset to " + number(startOffset) + "\n"
           "    set storedOrder to \"" + escapeScriptText(storedOrder) + "\"\n"
           "    if (length of snapshot) > 16000 then return \"error\"\n"
           "    if snapshot is not storedOrder then set startOffset to 0\n"
           "    set tabNumber to 0\n"
           "    repeat with w from 1 to count of windowIds\n"
           "        set windowKey to item w of windowIds\n"
           "        set keysOfWindow to item w of tabKeys\n"
           "        repeat with j from 1 to count of keysOfWindow\n"
           "            set tabKey to item j of keysOfWindow\n"
           "            set tabNumber to tabNumber + 1\n"
           "            if tabNumber > startOffset then\n"
           "                tell current application to set elapsed to (current date) - searchStart\n"
           "                if elapsed > 4 then return \"budget|\" & ((tabNumber - 1) as text) & \"|\" & snapshot\n"
           "                try\n"
           "                    with timeout of 2 seconds\n"
           "                        set t to " + browser.tabReference("tabKey") + " of window id windowKey\n"
           "                        set matched to " + browser.runPageScriptInT(resumePageScript(token)) + "\n"
           "                    end timeout\n"
           "                    if matched is \"pending\" then return \"pending\"\n"
           "                    if matched is \"done\" then return \"done\"\n"
           "                end try\n"
           "            end if\n"
           "        end repeat\n"
           "    end repeat\n"
           "    return \"missing\"\n";
}

std::string browserResumeScript(const BrowserVocabulary& browser, std::string_view token,
                                std::optional<std::int64_t> windowID,
                                std::optional<std::int64_t> tabKey, std::int64_t scanOffset,
                                const std::optional<std::string>& tabOrder) {
    std::string attempt;
    if (windowID && tabKey)
        attempt = browserPausedTabAttempt(browser, token, *windowID, *tabKey) + "\n    ";
    const std::string search = browserTokenSearch(browser, token, scanOffset, tabOrder.value_or(""));
    return "tell application \"" + std::string(browser.app) + "\"\n    " + attempt + search + "end tell";
}

// clang-format on

}  // namespace sentrel
