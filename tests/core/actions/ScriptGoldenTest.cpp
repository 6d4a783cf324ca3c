// Every script text the system sends for Watch, pinned byte for byte. The page scripts P and Q
// and the Apple Event templates are fixed texts; the resume page script and the token search
// are the system's own and are pinned here as they are.

#include <gtest/gtest.h>

#include <regex>

#include "core/actions/BrowserScripts.hpp"
#include "core/actions/PlayerScripts.hpp"

namespace sentrel {
namespace {

// A fixed token keeps every expected text byte-stable; it holds only letters, digits and an
// underscore, so it needs no escaping anywhere.
const std::string kToken = "sentrel_E621E1F8C36C495A93FC0C247A3E6E5F";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Every occurrence is replaced from left to right. The search resumes after the inserted text,
    // so a replacement that contains `from` is not replaced again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The pause page script and the pause check, as fixed texts with TOKEN for the token.
const std::string kPausePage =
    "window.sentrelCurrentToken='TOKEN';window.TOKEN={url:location.href,items:[]};"
    "document.querySelectorAll('video,audio').forEach(function(v){if(!v.paused&&!v.ended){"
    "v.pause();window.TOKEN.items.push({v:v,t:v.currentTime,src:v.currentSrc,obj:v.srcObject});"
    "}});window.TOKEN.items.length>0;";
// Evaluates to the text "true" or "false", depending on whether the token's record still holds any
// paused items.
const std::string kPauseCheck =
    "String(Boolean(window.TOKEN&&window.TOKEN.items&&window.TOKEN.items.length))";

// Returns 'missing' when there is no record for the token or the page URL has changed, and
// 'pending' while an earlier resume is still in progress. It drops items that are gone, changed
// source, are no longer paused, or have moved 0.5 s or more, and returns 'done' after deleting the
// record if none remain. Otherwise it plays each item, pauses it again if a newer token took over
// in the meantime, keeps the items whose play failed, and returns 'pending'.
const std::string kResumePage =
    "(function(){var k='TOKEN';var r=window[k];"
    "if(!r||r.url!==location.href)return 'missing';"
    "if(r.pending)return 'pending';"
    "r.items=r.items.filter(function(i){var v=i.v;return v.isConnected&&v.paused&&!v.ended"
    "&&v.currentSrc===i.src&&v.srcObject===i.obj&&Math.abs(v.currentTime-i.t)<0.5;});"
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

// Fills in TOKEN, <P>, <Q> and <R>.
std::string expand(std::string text) {
    // The page scripts are inserted first and TOKEN is replaced last, because the inserted texts
    // contain TOKEN themselves.
    text = replaced(text, "<P>", kPausePage);
    text = replaced(text, "<Q>", kPauseCheck);
    text = replaced(text, "<R>", kResumePage);
    return replaced(text, "TOKEN", kToken);
}

// The Safari search template. It snapshots window:tab keys, gives up with "error" past 16000
// characters, and starts over at offset 0 when the snapshot differs from the stored order. After 4
// seconds it returns "budget|<tabs already tried>|<snapshot>" so that a later call can continue
// from there. As written, it starts at offset 0 with an empty stored order.
const char* kSearchSafari =
    R"(-- The paused tab did not answer: search every tab of every window for the token.
    tell current application to set searchStart to current date
    try
        with timeout of 3 seconds
            set windowIds to id of every window
            set tabKeys to index of every tab of every window
        end timeout
    on error
        return "error"
    end try
    set snapshot to ""
    repeat with w from 1 to count of windowIds
        set keysOfWindow to item w of tabKeys
        repeat with j from 1 to count of keysOfWindow
            set snapshot to snapshot & ((item w of windowIds) as text) & ":" & ((item j of keysOfWindow) as text) & "|"
        end repeat
    end repeat
    set startOffset to 0
    set storedOrder to ""
    if (length of snapshot) > 16000 then return "error"
    if snapshot is not storedOrder then set startOffset to 0
    set tabNumber to 0
    repeat with w from 1 to count of windowIds
        set windowKey to item w of windowIds
        set keysOfWindow to item w of tabKeys
        repeat with j from 1 to count of keysOfWindow
            set tabKey to item j of keysOfWindow
            set tabNumber to tabNumber + 1
            if tabNumber > startOffset then
                tell current application to set elapsed to (current date) - searchStart
                if elapsed > 4 then return "budget|" & ((tabNumber - 1) as text) & "|" & snapshot
                try
                    with timeout of 2 seconds
                        set t to tab tabKey of window id windowKey
                        set matched to do JavaScript "<R>" in t
                    end timeout
                    if matched is "pending" then return "pending"
                    if matched is "done" then return "done"
                end try
            end if
        end repeat
    end repeat
    return "missing"
)";

// One pinned script: a name for the failure message, the text the system built, and the exact text
// expected.
struct Golden {
    const char* name;
    std::string built;
    std::string expected;
};

std::vector<Golden> goldens() {
    // The two vocabularies differ in how they name the current tab, the tab key (index or id), and
    // the JavaScript command, as the pairs of expected texts below show.
    const auto& safari = BrowserVocabulary::safari();
    const auto& chrome = BrowserVocabulary::chrome();
    // The escaped-id case shows a track id going through escaping (a"b\c becomes a\"b\\c), and
    // 12.0 keeps its point. The last case is built from the Safari search by four substitutions,
    // and continues at offset 9 with the stored order written as an escaped AppleScript literal.
    return {
        {"Music state", playerStateScript("Music"),
         "tell application \"Music\"\n    return (id of current track as text) & \"|\" & "
         "(player position as text) & \"|\" & (player state as text)\nend tell"},
        {"Spotify state", playerStateScript("Spotify"),
         "tell application \"Spotify\"\n    return (id of current track as text) & \"|\" & "
         "(player position as text) & \"|\" & (player state as text)\nend tell"},
        {"Music pause", playerPauseScript("Music"),
         "tell application \"Music\"\n    pause\n    return (id of current track as text) & "
         "\"|\" & (player position as text)\nend tell"},
        {"Spotify pause", playerPauseScript("Spotify"),
         "tell application \"Spotify\"\n    pause\n    return (id of current track as text) & "
         "\"|\" & (player position as text)\nend tell"},
        {"Music guarded resume", playerGuardedResumeScript("Music", "4711", 12.5),
         R"(tell application "Music"
    if (id of current track as text) is not "4711" then return "changed"
    if (player state as text) is not "paused" then return "changed"
    set drift to (player position) - 12.5
    if drift ≥ 0.5 or drift ≤ -0.5 then return "changed"
    play
end tell
return "ok")"},
        {"Spotify guarded resume, escaped id, whole position",
         playerGuardedResumeScript("Spotify", "a\"b\\c", 12.0),
         R"(tell application "Spotify"
    if (id of current track as text) is not "a\"b\\c" then return "changed"
    if (player state as text) is not "paused" then return "changed"
    set drift to (player position) - 12.0
    if drift ≥ 0.5 or drift ≤ -0.5 then return "changed"
    play
end tell
return "ok")"},
        {"Safari identification", browserIdentificationScript(safari),
         R"(tell application "Safari"
    set t to current tab of front window
    return (id of front window as text) & "|" & (index of t as text)
end tell)"},
        {"Chrome identification", browserIdentificationScript(chrome),
         R"(tell application "Google Chrome"
    set t to active tab of front window
    return (id of front window as text) & "|" & (id of t as text)
end tell)"},
        {"Safari targeted pause", browserTargetedPauseScript(safari, kToken, 4711, 3),
         expand(R"(tell application "Safari"
    set t to tab 3 of window id 4711
    set tabNumber to index of t
    if tabNumber < 1 or tabNumber > (count of tabs of window id 4711) then return ""
    set didPause to do JavaScript "<P>" in t
    if didPause is true then return (id of window id 4711 as text) & "|" & (tabNumber as text)
    return ""
end tell)")},
        {"Chrome targeted pause", browserTargetedPauseScript(chrome, kToken, 88, 1501),
         expand(R"(tell application "Google Chrome"
    set t to tab id 1501 of window id 88
    set tabNumber to id of t
    if tabNumber < 1 then return ""
    set didPause to execute t javascript "<P>"
    if didPause is true then return (id of window id 88 as text) & "|" & (tabNumber as text)
    return ""
end tell)")},
        {"Safari verification", browserVerificationScript(safari, kToken, 4711, 3),
         expand(R"(tell application "Safari" to do JavaScript "<Q>" in tab 3 of window id 4711)")},
        {"Chrome verification", browserVerificationScript(chrome, kToken, 88, 1501),
         expand(
             R"(tell application "Google Chrome" to execute tab id 1501 of window id 88 javascript "<Q>")")},
        {"Safari resume, paused tab known",
         browserResumeScript(safari, kToken, 4711, 3, 0, std::nullopt),
         expand(R"(tell application "Safari"
    try
    with timeout of 2 seconds
        set t to tab 3 of window id 4711
        set matched to do JavaScript "<R>" in t
    end timeout
    if matched is "pending" then return "pending"
    if matched is "done" then return "done"
on error
    -- The original window or index may be gone; scan tokens.
end try
    )" + std::string(kSearchSafari) +
                "end tell")},
        {"Chrome resume, continuing a search, no paused tab",
         browserResumeScript(chrome, kToken, std::nullopt, 1501, 9,
                             std::string("88:1500|88:1501|\"\\")),
         expand("tell application \"Google Chrome\"\n    " +
                replaced(replaced(replaced(replaced(kSearchSafari, "index of every tab",
                                                    "id of every tab"),
                                           "set t to tab tabKey", "set t to tab id tabKey"),
                                  "do JavaScript \"<R>\" in t", "execute t javascript \"<R>\""),
                         "set startOffset to 0\n    set storedOrder to \"\"",
                         "set startOffset to 9\n    set storedOrder to "
                         "\"88:1500|88:1501|\\\"\\\\\"") +
                "end tell")},
    };
}

TEST(ScriptGoldenTest, EveryScriptTextIsExactlyTheGoldenText) {
    // EXPECT rather than ASSERT, so every mismatching golden is reported by name in one run.
    for (const auto& golden : goldens())
        EXPECT_EQ(golden.built, golden.expected) << golden.name;
}

TEST(ScriptGoldenTest, PageScriptsAreTheFixedTexts) {
    // Each page script equals its fixed text with only the token substituted.
    EXPECT_EQ(pausePageScript(kToken), replaced(kPausePage, "TOKEN", kToken));
    EXPECT_EQ(pauseCheckPageScript(kToken), replaced(kPauseCheck, "TOKEN", kToken));
    EXPECT_EQ(resumePageScript(kToken), replaced(kResumePage, "TOKEN", kToken));
}

// The page scripts sit unescaped inside double-quoted AppleScript strings: a double quote or a
// backslash would end or corrupt the string. Only the system-made token enters them.
TEST(ScriptGoldenTest, PageScriptsNeedNoEscapingInsideTheirAppleScriptStrings) {
    // A double quote, a backslash or a line feed would break the AppleScript literal that each
    // page script sits in.
    for (const std::string& page :
         {pausePageScript(kToken), pauseCheckPageScript(kToken), resumePageScript(kToken)}) {
        EXPECT_EQ(page.find('"'), std::string::npos) << page;
        EXPECT_EQ(page.find('\\'), std::string::npos) << page;
        EXPECT_EQ(page.find('\n'), std::string::npos) << page;
    }
}

TEST(ScriptGoldenTest, PinningReplacesEveryFrontWindowReference) {
    for (const auto* browser : {&BrowserVocabulary::safari(), &BrowserVocabulary::chrome()}) {
        // A negative window id is put into the text as given, and it must replace every reference
        // to the front window.
        const std::string pinned = browserTargetedPauseScript(*browser, kToken, -7, 2);
        EXPECT_EQ(pinned.find("front window"), std::string::npos) << pinned;
        EXPECT_NE(pinned.find("window id -7"), std::string::npos) << pinned;
    }
}

}  // namespace
}  // namespace sentrel
