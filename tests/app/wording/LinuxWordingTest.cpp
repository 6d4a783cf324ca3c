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
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> literals;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        if (text.compare(at, 2, "//") == 0 || (lineStart && c == '#')) {
            at = text.find('\n', at);
            continue;
        }
        if (text.compare(at, 2, "/*") == 0) {
            at = text.find("*/", at);
            at = at == std::string::npos ? at : at + 2;
            continue;
        }
        if (c == '\'') {
            if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) {
                ++at;  // a digit separator
                continue;
            }
            at = text.find('\'', at + (text[at + 1] == '\\' ? 3 : 2)) + 1;
            continue;
        }
        if (c != '"') {
            ++at;
            continue;
        }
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
                if (text[at] == '\\' && at + 1 < text.size()) {
                    const char escaped = text[at + 1];
                    literal += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                    at += 2;
                } else {
                    literal += text[at++];
                }
            }
            ++at;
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
            if (path.string().find("/app/wording/") != std::string::npos ||
                (path.extension() != ".cpp" && path.extension() != ".hpp"))
                continue;
            for (auto& literal : literalsOf(path)) {
                if (literal.find(' ') != std::string::npos)
                    literals.push_back(std::move(literal));
            }
        }
    }
    return literals;
}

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
    for (const auto lane : {DiagnosticBuffer::Lane::lock, DiagnosticBuffer::Lane::playback}) {
        AutomationCancellation token(scheduler);
        token.setCode(-27013);
        token.setStalledLane(lane);
        texts.push_back(token.failureMessage("Shortcuts", "Shortcut did not complete."));
    }
    texts.emplace_back(CameraPresenceManager::kCameraAccessDeniedText);
    texts.push_back(std::string(CameraPresenceManager::kReasonFramesStopped) +
                    std::string(CameraPresenceManager::kRetryingSuffix));

    sim::FixedSystemInfo system;
    system.setOsVersionText("Debian GNU/Linux 12 (bookworm) 6.1.0");
    DiagnosticBuffer diagnostics(system);
    diagnostics.record(-1743, DiagnosticBuffer::Lane::playback, scheduler.now());
    texts.push_back(diagnostics.makeReport(true, true, true));
    return texts;
}

// What a Linux user must never read: the other platform's name, its key, its settings.
std::optional<std::string> macFact(std::string_view text) {
    for (const std::string_view fact : {"macOS", "Command", "System Settings", "Automation"}) {
        if (text.find(fact) != std::string_view::npos)
            return std::string(fact);
    }
    for (auto at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
        const bool wordStart = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const bool wordEnd =
            at + 3 == text.size() || !std::isalpha(static_cast<unsigned char>(text[at + 3]));
        if (wordStart && wordEnd)
            return "Mac";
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
        EXPECT_TRUE(keys.insert(entry.core).second) << "twice in the table";
        EXPECT_NE(entry.core, entry.shown);
        if ((entry.origin == Origin::preferences && !built("preferences")) ||
            (entry.origin == Origin::onboarding && !built("onboarding")))
            continue;
        EXPECT_TRUE(foundIn(shown, entry.core)) << "no text of the system holds it";
    }
}

TEST(LinuxWordingTest, NoTextTheLinuxApplicationShowsNamesTheOtherPlatform) {
    auto texts = composedCoreTexts();
    for (auto& literal : sourceLiterals({"core", "app"}))
        texts.push_back(std::move(literal));
    // The windows' texts, whether or not the windows are built yet.
    for (const auto& entry : gnome().entries())
        texts.push_back(entry.core);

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
    auto desktop = std::make_unique<sim::RecordingUserNotifier>();
    auto* recorded = desktop.get();
    WordedUserNotifier notifier(std::move(desktop));

    notifier.requestAuthorization({.alert = true, .sound = false});
    const std::string body = automationFailureMessage("Player", -27011);
    notifier.deliverNow("SentrelAutomationStalled-lock", "Sentrel automation stalled", body);

    ASSERT_EQ(recorded->authorizations().size(), 1u);
    ASSERT_EQ(recorded->delivered().size(), 1u);
    EXPECT_EQ(recorded->delivered()[0].identifier, "SentrelAutomationStalled-lock");
    EXPECT_EQ(recorded->delivered()[0].title, "Sentrel automation stalled");
    EXPECT_EQ(recorded->delivered()[0].body, linuxWording(body));
    EXPECT_FALSE(macFact(recorded->delivered()[0].body));
}

TEST(LinuxWordingTest, TheShortcutsFolderIsNamedAsTheUserKnowsIt) {
    const char* home = std::getenv("HOME");
    const std::string oldHome = home != nullptr ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = config != nullptr ? config : "";

    ::setenv("HOME", "/home/ada", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(shortcutsFolderForDisplay(), "~/.config/sentrel/shortcuts");
    ::setenv("XDG_CONFIG_HOME", "/srv/ada-config", 1);
    EXPECT_EQ(shortcutsFolderForDisplay(), "/srv/ada-config/sentrel/shortcuts");

    ::setenv("HOME", oldHome.c_str(), 1);
    if (config != nullptr)
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace sentrel::app
