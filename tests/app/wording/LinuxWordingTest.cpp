/*
 * Checks that the Linux wording turns the core's texts into ones that are true on Linux. It
 * gathers the texts the system can show: string literals with spaces, scanned from the source
 * tree, plus the sentences the core composes. It then requires that every key of the wording table
 * occurs in one of them, and that no worded text names the other platform's facts. Further tests
 * feed the wording single cases. They also run engine worlds through every scripted answer for the
 * lock and the permission check, and check notifications, the diagnostic report and the shortcuts
 * folder. One wording for a desktop with Super+L is built once and shared.
 */
#include "app/wording/LinuxWording.hpp"
#include "app/wording/WordedUserNotifier.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/EngineWorld.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/linux/script/ShortcutRunner.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"

namespace sentrel::app {
namespace {

using Origin = LinuxWording::Entry::Origin;
using linux_platform::ShortcutRunner;

// ---- The texts the system can show ----

// The string literals of one C++ source file, escapes resolved; comments, character literals
// and digit separators are skipped.
std::vector<std::string> literalsOf(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty text and gives no literals.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> literals;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A # counts as a directive only at the start of a line, so include paths and other
        // directive text are never taken as literals.
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        if (text.compare(at, 2, "//") == 0 || (lineStart && c == '#')) {
            // If the last line has no newline, find returns npos and the scan ends.
            at = text.find('\n', at);
            continue;
        }
        if (text.compare(at, 2, "/*") == 0) {
            at = text.find("*/", at);
            // An unclosed block comment leaves at as npos, which also ends the scan.
            at = at == std::string::npos ? at : at + 2;
            continue;
        }
        if (c == '\'') {
            // A quote right after a letter or digit is a digit separator such as 1'000, not the
            // start of a character literal.
            if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) {
                ++at;  // a digit separator
                continue;
            }
            // For a character literal, the search for the closing quote starts one character in,
            // or two past an escape, so a quoted quote or a quoted backslash is not cut short.
            at = text.find('\'', at + (text[at + 1] == '\\' ? 3 : 2)) + 1;
            continue;
        }
        if (c != '"') {
            ++at;
            continue;
        }
        // In a raw literal, the text between the quote and the opening parenthesis (empty in
        // R"(...)") forms the closing sequence. The body is taken as written, with no escapes
        // resolved.
        if (at > 0 && text[at - 1] == 'R') {
            const auto open = text.find('(', at);
            const std::string close = ")" + text.substr(at + 1, open - at - 1) + "\"";
            const auto end = text.find(close, open);
            literals.push_back(text.substr(open + 1, end - open - 1));
            at = end + close.size();
            continue;
        }
        // Adjacent literals ("a " "b") are one text, as the compiler joins them.
        std::string literal;
        for (;;) {
            ++at;
            while (at < text.size() && text[at] != '"') {
                // Only n and t become control characters. Any other escaped character is kept as
                // itself, so an escaped quote adds a quote and does not end the literal.
                if (text[at] == '\\' && at + 1 < text.size()) {
                    const char escaped = text[at + 1];
                    literal += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                    at += 2;
                } else {
                    literal += text[at++];
                }
            }
            ++at;
            // The join only looks past whitespace, so a comment between two literals keeps them as
            // two texts.
            const auto next = text.find_first_not_of(" \t\r\n", at);
            if (next == std::string::npos || text[next] != '"')
                break;
            at = next;
        }
        literals.push_back(literal);
    }
    return literals;
}

// Every string literal of the core and of the Linux application's views that could be a text
// for a person (it has a space: names, keys and identifiers have none), the wording's own table
// left out.
std::vector<std::string> sourceLiterals(const std::vector<std::string>& folders) {
    std::vector<std::string> literals;
    const std::filesystem::path root(SENTREL_SOURCE_DIR);
    for (const auto& folder : folders) {
        if (!std::filesystem::exists(root / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto& path = entry.path();
            // The wording's own files are skipped because its table holds the core texts as keys
            // and would always match itself. Only .cpp and .hpp files are read.
            if (path.string().find("/app/wording/") != std::string::npos ||
                (path.extension() != ".cpp" && path.extension() != ".hpp"))
                continue;
            for (auto& literal : literalsOf(path)) {
                // A space marks a text meant for a person: a single word such as "Shortcuts" is
                // dropped, while "Player pause was not confirmed." is kept.
                if (literal.find(' ') != std::string::npos)
                    literals.push_back(std::move(literal));
            }
        }
    }
    return literals;
}

// These are the codes the failure table is exercised with, the three named shortcut codes
// included. The same 19 entries drive the composed failure texts and the answers in kAnswers.
const std::vector<std::int32_t> kCodes = {-1728,
                                          -1719,
                                          -1712,
                                          -1742,
                                          -1743,
                                          -1744,
                                          -10004,
                                          -600,
                                          -128,
                                          -27010,
                                          -27011,
                                          -27012,
                                          -27013,
                                          -1708,
                                          -1,
                                          0,
                                          automationShortcutMissing,
                                          automationShortcutRefused,
                                          automationShortcutFailed};

// The texts the core builds rather than writes whole: every failure sentence for every app word
// its callers pass, the stall sentences, the lock's composed failures, the camera's notices and
// the diagnostic report.
std::vector<std::string> composedCoreTexts() {
    std::vector<std::string> texts;
    // "Player" plus the word for each of the six bundles gives seven words. With 19 codes and
    // three forms of each, that makes 399 failure texts.
    std::vector<std::string> words = {"Player"};
    for (const auto bundle :
         {ActionScripts::safariBundleID, ActionScripts::chromeBundleID,
          ActionScripts::musicBundleID, ActionScripts::spotifyBundleID,
          ActionScripts::systemEventsBundleID, ActionScripts::shortcutsEventsBundleID})
        words.push_back(ActionScripts::appWord(bundle));
    for (const auto& word : words) {
        for (const auto code : kCodes) {
            texts.push_back(automationFailureMessage(word, code));
            // As the lock shows it when the keyboard backup is off or failed too.
            texts.push_back(automationFailureMessage(word, code) +
                            " Keyboard backup is off. Lock manually with Control-Command-Q.");
            texts.push_back(automationFailureMessage(word, code) +
                            " Lock manually with Control-Command-Q.");
        }
    }
    VirtualScheduler scheduler;
    // One stall sentence for each lane, as the cancellation token composes it from its code and
    // the lane that stalled.
    for (const auto lane : {DiagnosticBuffer::Lane::lock, DiagnosticBuffer::Lane::playback}) {
        AutomationCancellation token(scheduler);
        token.setCode(-27013);
        token.setStalledLane(lane);
        texts.push_back(token.failureMessage("Shortcuts", "Shortcut did not complete."));
    }
    texts.emplace_back(CameraPresenceManager::kCameraAccessDeniedText);
    texts.push_back(std::string(CameraPresenceManager::kReasonFramesStopped) +
                    std::string(CameraPresenceManager::kRetryingSuffix));

    // A fixed Linux system text, so the report's System line is composed as it would be on Linux.
    sim::FixedSystemInfo system;
    system.setOsVersionText("Debian GNU/Linux 12 (bookworm) 6.1.0");
    DiagnosticBuffer diagnostics(system);
    // One recorded failure gives the report a failure line to word.
    diagnostics.record(-1743, DiagnosticBuffer::Lane::playback, scheduler.now());
    texts.push_back(diagnostics.makeReport(true, true, true));
    return texts;
}

bool hasWord(std::string_view text, std::string_view word) {
    // Each occurrence is tried in turn, so a first hit inside a longer word does not hide a later
    // whole one. In "Machine, Mac" the first hit fails on the h and the second succeeds.
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const auto end = at + word.size();
        const bool wordStart = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const bool wordEnd =
            end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
        if (wordStart && wordEnd)
            return true;
    }
    return false;
}

// What a Linux user must never read: the other platform's name, its key, its settings, its
// helper programs and permissions, and the Shortcuts program named as an application (the
// failure table's sentences after the word "Shortcuts"; the user's own Shortcuts are fine).
std::optional<std::string> macFact(std::string_view text) {
    // These phrases are wrong anywhere they stand, so plain substrings are enough. The two short
    // words below are matched only as whole words, so a word that merely begins with them is not
    // taken.
    for (const std::string_view fact : {"macOS", "Command", "System Settings", "Automation",
                                        "System Events", "Screen Recording", "Shortcuts app"}) {
        if (text.find(fact) != std::string_view::npos)
            return std::string(fact);
    }
    for (const std::string_view word : {"Mac", "Focus"}) {
        if (hasWord(text, word))
            return std::string(word);
    }
    for (const auto code :
         {automationNotRunning, automationDenied, automationNeedsApproval, automationTimedOut,
          automationNotEntitled, automationPrivilegeError, automationUserCancelled,
          automationLaneBusy, automationUnreadableResult, -1708}) {
        // "Shortcuts" and the first word of the sentence after it.
        const std::string sentence = automationFailureMessage("Shortcuts", code);
        // "Shortcuts" fills indexes 0 to 8 and a space follows, so a search for a space from index
        // 10 stops after the next word: "Shortcuts word rest" gives "Shortcuts word". With no
        // later space, the whole sentence is used.
        const std::string start = sentence.substr(0, sentence.find(' ', 10));
        if (text.find(start) != std::string_view::npos)
            return start;
    }
    return std::nullopt;
}

// A sentence that stands twice in one text (sentences end with ". ").
std::optional<std::string> repeatedSentence(const std::string& text) {
    // Sentences are cut at each ". ", keeping the period and skipping the space: "A. B. A." gives
    // A., B., then A. again, which is returned. A newline after a period does not cut, so "Lane:
    // lock.\nLane: lock." is one sentence and is never flagged.
    std::set<std::string> said;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(". ", start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (!said.insert(text.substr(start, end - start)).second)
            return text.substr(start, end - start);
        start = end + 1;
    }
    return std::nullopt;
}

bool foundIn(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& text : texts) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Built on first use and then shared by every test: a desktop whose lock key is Super+L, with the
// shortcuts folder as the user sees it.
const LinuxWording& gnome() {
    static const LinuxWording wording("Super+L", "~/.config/sentrel/shortcuts");
    return wording;
}

// ---- Tests ----

TEST(LinuxWordingTest, EveryKeyOfTheTableIsATextTheSystemShows) {
    auto shown = composedCoreTexts();
    for (auto& literal : sourceLiterals({"core", "app"}))
        shown.push_back(std::move(literal));
    // The windows' texts are checked once their window is built.
    const auto built = [](const char* window) {
        return std::filesystem::exists(std::filesystem::path(SENTREL_SOURCE_DIR) / "app" /
                                       "windows" / window);
    };

    std::set<std::string> keys;
    for (const auto& entry : gnome().entries()) {
        SCOPED_TRACE(entry.core);
        // Each core text may stand in the table only once and must be worded to something
        // different, or its entry would change nothing.
        EXPECT_TRUE(keys.insert(entry.core).second) << "twice in the table";
        EXPECT_NE(entry.core, entry.shown);
        // Entries from the preferences or onboarding windows are only looked for when that
        // window's source folder exists under the source root.
        if ((entry.origin == Origin::preferences && !built("preferences")) ||
            (entry.origin == Origin::onboarding && !built("onboarding")))
            continue;
        // A substring match is enough, since a key may be one sentence of a longer composed text.
        EXPECT_TRUE(foundIn(shown, entry.core)) << "no text of the system holds it";
    }
}

TEST(LinuxWordingTest, NoTextTheLinuxApplicationShowsNamesTheOtherPlatform) {
    auto texts = composedCoreTexts();
    // Script sources and the app words passed to the failure table are never shown as they are.
    std::set<std::string> appWords;
    for (const auto bundle :
         {ActionScripts::systemEventsBundleID, ActionScripts::shortcutsEventsBundleID})
        appWords.insert(ActionScripts::appWord(bundle));
    for (auto& literal : sourceLiterals({"core", "app"})) {
        // rfind at position 0 tests for a prefix. Script sources beginning "tell application" and
        // the two bare app words are never shown, so they are left out.
        if (literal.rfind("tell application", 0) != 0 && appWords.count(literal) == 0)
            texts.push_back(std::move(literal));
    }
    // The windows' texts, whether or not the windows are built yet.
    for (const auto& entry : gnome().entries()) {
        if (entry.kind == LinuxWording::Entry::Kind::phrase)
            texts.push_back(entry.core);
    }

    // This wording has no lock key, so sentences naming the key are worded another way, and those
    // must hold up as well.
    const LinuxWording unknownDesktop(std::nullopt, "/srv/config/sentrel/shortcuts");
    for (const auto* wording : {&gnome(), &unknownDesktop}) {
        for (const auto& text : texts) {
            const auto fact = macFact(wording->word(text));
            EXPECT_FALSE(fact) << "\"" << text << "\" is shown as \"" << wording->word(text)
                               << "\", which names " << fact.value_or("");
        }
    }
}

TEST(LinuxWordingTest, TheLockKeyIsTheDesktopsOwnOrNoneIsNamed) {
    const std::string confirmedNot =
        "Screen lock was not confirmed. Use Control-Command-Q to lock manually.";
    // The other platform's key becomes the desktop's key when one is known. With none, the
    // sentence is reworded to lock the screen manually without naming any key.
    EXPECT_EQ(gnome().word(confirmedNot),
              "Screen lock was not confirmed. Use Super+L to lock manually.");
    EXPECT_EQ(LinuxWording("Ctrl+Alt+L", "f").word(confirmedNot),
              "Screen lock was not confirmed. Use Ctrl+Alt+L to lock manually.");
    EXPECT_EQ(LinuxWording(std::nullopt, "f").word(confirmedNot),
              "Screen lock was not confirmed. Lock the screen manually.");

    // The lock's composed failure: the Shortcut's sentence, then the manual lock.
    EXPECT_EQ(
        gnome().word(automationFailureMessage("Shortcuts", automationShortcutRefused) +
                     " Keyboard backup is off. Lock manually with Control-Command-Q."),
        "Shortcut was not run: it must be a regular file in ~/.config/sentrel/shortcuts "
        "that you own, that only you can change, and that is executable. Keyboard backup is off. "
        "Lock manually with Super+L.");
}

TEST(LinuxWordingTest, PartsAreWordedWhereverTheyStandAndAppWordsOnlyAtASentencesStart) {
    struct Case {
        std::string core;
        std::string shown;
    };
    // Each core text is paired with the text Linux must show. An app word is replaced only at a
    // sentence's start; the two cases near the end keep a word that stands inside a sentence or
    // only begins like one.
    const Case cases[] = {
        // The app word in front of the failure table's sentence.
        {automationFailureMessage("Safari", -600),
         "Firefox is not running. Open it, then check permissions again."},
        {automationFailureMessage("System Events", -600) + " Lock manually with Control-Command-Q.",
         "No screen locker answers in this session. Lock manually with Super+L."},
        {automationFailureMessage("System Events", -1712),
         "Screen locker request timed out (-1712). No success was confirmed."},
        {automationFailureMessage("Chrome", -1708),
         "Chrome permission check failed (-1708). Check that it is running and accepts requests "
         "from other applications, then retry."},
        // A whole sentence wins over the last row's tail inside it.
        {automationFailureMessage("Shortcuts", automationShortcutFailed),
         "Shortcut ended with an error. Run it in a terminal to see why."},
        // The runtime's detail after it stays as it is.
        {automationFailureMessage("Shortcuts", automationShortcutFailed) +
             " \"Away Focus\" exited with status 3.",
         "Shortcut ended with an error. Run it in a terminal to see why. \"Away Focus\" exited "
         "with status 3."},
        // Statuses joined into one line are each worded.
        {"macOS confirmed the screen lock. Player pause was not confirmed. Resume manually if "
         "needed.",
         "The session confirmed the screen lock. Player pause was not confirmed. Resume manually "
         "if needed."},
        {"Keyboard lock backup is off. Shield will try the Sentrel Lock shortcut first. " +
             automationFailureMessage("Music", -600),
         "Keyboard lock backup is off. Shield will try the Sentrel Lock shortcut first. Rhythmbox "
         "is not running. Open it, then check permissions again."},
        // An app word inside a sentence, or a word that only begins like one, stays.
        {"Musical Safari", "Musical Safari"},
        {"Play Music now.", "Play Music now."},
        // A text with nothing false on Linux is shown as the core wrote it.
        {"Original tab changed or closed. Nothing resumed.",
         "Original tab changed or closed. Nothing resumed."},
        {"", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.core);
        EXPECT_EQ(gnome().word(each.core), each.shown);
    }
}

TEST(LinuxWordingTest, NotificationsReachTheDesktopWorded) {
    // A raw pointer to the recorder is kept before ownership moves into the notifier, so what
    // reached the desktop can still be read.
    auto desktop = std::make_unique<sim::RecordingUserNotifier>();
    auto* recorded = desktop.get();
    WordedUserNotifier notifier(std::move(desktop));

    notifier.requestAuthorization({.alert = true, .sound = false});
    const std::string body = automationFailureMessage("Player", -27011);
    // The identifier and title are passed on as given. Only the body is worded, and the test
    // requires it to equal linuxWording of the core body.
    notifier.deliverNow("SentrelAutomationStalled-lock", "Sentrel automation stalled", body);

    ASSERT_EQ(recorded->authorizations().size(), 1u);
    ASSERT_EQ(recorded->delivered().size(), 1u);
    EXPECT_EQ(recorded->delivered()[0].identifier, "SentrelAutomationStalled-lock");
    EXPECT_EQ(recorded->delivered()[0].title, "Sentrel automation stalled");
    EXPECT_EQ(recorded->delivered()[0].body, linuxWording(body));
    EXPECT_FALSE(macFact(recorded->delivered()[0].body));
}

TEST(LinuxWordingTest, TheShortcutsFolderIsNamedAsTheUserKnowsIt) {
    // Both variables are saved first and put back at the end; XDG_CONFIG_HOME is unset again if it
    // was unset before.
    const char* home = std::getenv("HOME");
    const std::string oldHome = home != nullptr ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = config != nullptr ? config : "";

    ::setenv("HOME", "/home/ada", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // A path under the home folder is shown with a tilde. When XDG_CONFIG_HOME points outside
    // home, the full path is shown.
    EXPECT_EQ(shortcutsFolderForDisplay(), "~/.config/sentrel/shortcuts");
    ::setenv("XDG_CONFIG_HOME", "/srv/ada-config", 1);
    EXPECT_EQ(shortcutsFolderForDisplay(), "/srv/ada-config/sentrel/shortcuts");

    ::setenv("HOME", oldHome.c_str(), 1);
    if (config != nullptr)
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// A departure and a permission check against every answer the automation can give, each status
// line and log line as the Linux application shows it: no other platform's facts, no sentence
// twice in one status.
void expectLinuxTrue(const LinuxWording& wording, const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        // Each text is worded first and the worded form is checked, because raw core texts may
        // name the other platform.
        const std::string shown = wording.word(text);
        const auto fact = macFact(shown);
        EXPECT_FALSE(fact) << "\"" << text << "\" is shown as \"" << shown << "\", which names "
                           << fact.value_or("");
        const auto repeated = repeatedSentence(shown);
        EXPECT_FALSE(repeated) << "\"" << shown << "\" says twice: " << repeated.value_or("");
    }
}

std::vector<std::string> linesOf(const test::EngineWorld& w) {
    // System log lines, then standard output lines, then every status the engine set, with a
    // cleared status as an empty string.
    std::vector<std::string> lines = w.log.systemLines();
    const auto output = w.log.stdoutLines();
    lines.insert(lines.end(), output.begin(), output.end());
    for (const auto& status : w.statusHistory)
        lines.push_back(status.value_or(""));
    return lines;
}

// No reply, a reply that is not a number, and for each of the 19 codes both a scripted failure and
// a plain reply of the number: 40 answers in all.
const std::vector<test::ScriptAnswer> kAnswers = [] {
    std::vector<test::ScriptAnswer> answers = {test::ScriptAnswer::noText(),
                                               test::ScriptAnswer::text("not a number")};
    for (const auto code : kCodes) {
        answers.push_back(test::ScriptAnswer::failure(code));
        answers.push_back(test::ScriptAnswer::text(std::to_string(code)));
    }
    return answers;
}();

TEST(LinuxStatusTest, EveryLockFailureReadsTrueOnLinux) {
    for (const auto& answer : kAnswers) {
        // Each of the 40 answers is run in a fresh world, once trusted and once not: 80
        // departures.
        for (const bool trusted : {true, false}) {
            SCOPED_TRACE(answer.code.value_or(0));
            test::EngineWorld w;
            w.settings->shieldModeEnabled = true;
            w.privacy.trusted = trusted;
            // The lock shortcut and the keyboard lock get the same answer.
            w.runner.on(test::kLockShortcut, answer);
            w.runner.on(test::kKeyboardLock, answer);
            w.engine->handleDeparture();
            // The virtual clock is advanced so scheduled steps come due. Then a final status is
            // required, and every line must read true on Linux.
            w.advance(60.0);
            EXPECT_FALSE(w.status().empty()) << "every lock request ends with a status";
            expectLinuxTrue(gnome(), linesOf(w));
        }
    }
}

TEST(LinuxStatusTest, EveryPermissionStateReadsTrueOnLinux) {
    const std::vector<std::string> bundles = {std::string(ActionScripts::safariBundleID),
                                              std::string(ActionScripts::chromeBundleID),
                                              std::string(ActionScripts::musicBundleID),
                                              std::string(ActionScripts::spotifyBundleID),
                                              std::string(ActionScripts::shortcutsEventsBundleID),
                                              std::string(ActionScripts::systemEventsBundleID)};
    for (const auto& answer : kAnswers) {
        for (const char* lockShortcut : {"true", "false"}) {
            SCOPED_TRACE(answer.reply.value_or("") + " " + lockShortcut);
            test::EngineWorld w;
            // All six bundles are reported running, and each one's permission probe gets the
            // answer under test.
            w.workspace.running = bundles;
            for (const auto& bundle : bundles)
                w.runner.on(ActionScripts::askPermissionProbe(bundle), answer);
            // The lock shortcut check replies "true" or "false", while the two named checks share
            // the answer under test.
            w.runner.on(test::kLockShortcutCheck, test::ScriptAnswer::text(lockShortcut));
            w.runner.on(test::kSafariCheck, answer);
            w.runner.on(test::kChromeCheck, answer);
            w.engine->checkAutomationPermissions();
            w.advance(60.0);
            EXPECT_FALSE(w.status().empty()) << "every check ends with a summary";
            expectLinuxTrue(gnome(), linesOf(w));
        }
    }
}

// The report the preferences show and copy, with a failure of each lane recorded.
TEST(LinuxStatusTest, TheDiagnosticReportNamesTheLinuxSystem) {
    VirtualScheduler scheduler;
    sim::FixedSystemInfo system;
    system.setOsVersionText("Debian GNU/Linux 12 (bookworm) 6.1.0");
    DiagnosticBuffer diagnostics(system);
    // The same code is recorded for three lanes, so the report holds a failure line for each of
    // them.
    for (const auto lane : {DiagnosticBuffer::Lane::lock, DiagnosticBuffer::Lane::playback,
                            DiagnosticBuffer::Lane::consent})
        diagnostics.record(-1743, lane, scheduler.now());
    const std::string shown = gnome().word(diagnostics.makeReport(true, true, true));
    EXPECT_NE(shown.find("System: Debian GNU/Linux 12"), std::string::npos) << shown;
    EXPECT_FALSE(macFact(shown)) << shown;
}

TEST(LinuxWordingTest, ASentenceThatTwoStatusesShareIsSaidOnce) {
    const std::string locker = "No screen locker answers in this session.";
    // Two failures that both word to the locker sentence come out as that sentence once.
    EXPECT_EQ(gnome().word(automationFailureMessage("Shortcuts", automationNotRunning) + " " +
                           automationFailureMessage("System Events", automationNotRunning)),
              locker);
    // A repeated sentence is dropped wherever it falls, and its first occurrence keeps its place.
    EXPECT_EQ(gnome().word("Player pause was not confirmed. " +
                           automationFailureMessage("System Events", automationNotRunning) +
                           " Player pause was not confirmed."),
              "Player pause was not confirmed. " + locker);
    // Lines of a report may repeat rightly; they are kept.
    EXPECT_EQ(gnome().word("Lane: lock.\nLane: lock."), "Lane: lock.\nLane: lock.");
}

}  // namespace
}  // namespace sentrel::app
