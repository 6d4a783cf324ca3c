#include "app/wording/LinuxWording.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "app/wording/DesktopLockKey.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationCancellation.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "platform/linux/XdgDirectories.hpp"
#include "platform/linux/script/ShortcutRunner.hpp"

namespace sentrel::app {
namespace {

using Kind = LinuxWording::Entry::Kind;
using Origin = LinuxWording::Entry::Origin;
using linux_platform::ShortcutRunner;

// The failure table's sentence for `code`, without an app word in front.
std::string failureSentence(std::int32_t code) {
    return automationFailureMessage("", code);
}

// The part of the failure table's last row after its code: "). Check ..." for any code.
std::string lastRowTail() {
    const std::string sentence = failureSentence(1);
    return sentence.substr(sentence.find(')') + 1);
}

// A Shortcut outcome of the Linux bridge, as the failure table words it for the Shortcut.
std::string shortcutFailure(std::int32_t code) {
    return automationFailureMessage("Shortcuts", code);
}

constexpr const char* kCameraAccess = "make sure your account may use the camera (the video group)";

// The texts of the actions: the lock, the permission check, the failure table, the Shortcuts,
// the camera and screenshots.
std::vector<LinuxWording::Entry> actionRows(const std::optional<std::string>& lockKey,
                                            const std::string& folder) {
    const std::string lockByHand =
        lockKey ? "Lock manually with " + *lockKey + "." : std::string("Lock the screen manually.");
    const std::string useLockKey = lockKey ? "Use " + *lockKey + " to lock manually."
                                           : std::string("Lock the screen manually.");
    const std::string cameraAccess = kCameraAccess;

    // clang-format off
    return {
        // The lock. The screen locker of the session, not the operating system, confirms it,
        // and the lock key is the desktop's own.
        {"macOS reports the screen is already locked.", "The session reports the screen is already locked."},
        {"macOS confirmed the screen lock.", "The session confirmed the screen lock."},
        {"Lock requested. Waiting for macOS confirmation.", "Lock requested. Waiting for the session to confirm it."},
        {"Use Control-Command-Q to lock manually.", useLockKey},
        {"Lock manually with Control-Command-Q.", lockByHand},

        // The permission check: nothing on Linux asks the user for consent, and the lock
        // Shortcut is a file of the user's or the session's own lock.
        {"Checking Automation access. Respond to any macOS prompts.", "Checking access to media players and the screen lock."},
        {"Sentrel Lock shortcut found. Test Shield once while you're at your Mac.", "Sentrel Lock can lock the screen. Test Shield once while you're at your computer."},
        {"Sentrel Lock was not found. Create it with one Lock Screen action.", "Sentrel Lock was not found and the session has no screen lock to use instead. Add an executable named Sentrel Lock that locks the screen to " + folder + "."},
        {"Browser JavaScript readiness returned an unexpected value. Select a normal media tab and check browser settings.", "The browser's media controls gave an unexpected answer. Play media in a normal tab and check that the browser shares its media controls with the desktop."},

        // Watch in browsers: media controls (MPRIS) instead of scripts in the page.
        {"Check Automation and browser JavaScript permissions", "Check that the browser shares its media controls with the desktop"},

        // The failure table's sentences, after the app word.
        {failureSentence(automationTimedOut), " request timed out (-1712). No success was confirmed."},
        {failureSentence(automationNotEntitled), " is not permitted by this build. Report this build."},
        {failureSentence(automationDenied), " refused Sentrel's request. Allow Sentrel in its settings, then check permissions again."},
        {failureSentence(automationNeedsApproval), " needs approval. Use Set up action permissions, then answer its prompt."},
        {failureSentence(automationPrivilegeError), " privilege error (-10004). This build cannot send the required request. Report this build; changing browser settings will not fix it."},
        {failureSentence(automationRuntimeUnavailable), "Desktop control is unavailable in this session. No action was sent."},
        {failureSentence(automationLaneStalled), "Sentrel's automation stalled. Wait for recovery or relaunch Sentrel."},
        {lastRowTail(), ". Check that it is running and accepts requests from other applications, then retry."},

        // The lock keystroke goes to the session's screen locker; "not running" means there is none.
        {automationFailureMessage(ActionScripts::appWord(ActionScripts::systemEventsBundleID), automationNotRunning), "No screen locker answers in this session."},
        // The lock Shortcut falls back on the session's own lock: "not started" means there is none.
        {shortcutFailure(automationNotRunning), "No screen locker answers in this session."},

        // The user's Shortcuts on Linux, as the bridge reports them.
        {shortcutFailure(automationShortcutMissing), "Shortcut was not found. Add an executable named after it to " + folder + "."},
        {shortcutFailure(automationShortcutRefused), "Shortcut was not run: it must be a regular file in " + folder + " that you own, that only you can change, and that is executable."},
        {shortcutFailure(automationShortcutFailed), "Shortcut ended with an error. Run it in a terminal to see why."},

        // Camera, screenshots and the diagnostic report.
        {std::string(CameraPresenceManager::kCameraAccessDeniedText), "Camera access denied. To allow it, " + cameraAccess + "."},
        {"Screenshot failed or timed out. Check Screen Recording access and try again.", "Screenshot failed or timed out. Screenshots need an X11 session; try again."},
        {"macOS: ", "System: "},
        // Screenshots come from the X server or the desktop portal, not a recording permission.
        {"Screen Recording", "Screen capture"},
    };
    // clang-format on
}

// The texts of the popover, the onboarding and the preferences windows.
std::vector<LinuxWording::Entry> windowRows(const std::string& folder) {
    const std::string cameraAccess = kCameraAccess;

    // clang-format off
    return {
        // The popover's own texts.
        {"Smart presence for your Mac.", "Smart presence for your PC.", Kind::phrase, Origin::popover},
        {"Checks Automation and action setup without locking or playing media.", "Checks media and lock setup without locking or playing media.", Kind::phrase, Origin::popover},

        // The texts of the onboarding and preferences windows; the preferences' two come first.
        {"Your Mac watches for you and acts when you step away.", "Your computer watches for you and acts when you step away.", Kind::phrase, Origin::onboarding},
        {"Sentrel uses an available camera to detect when you leave your Mac. Your video never leaves the device.", "Sentrel uses an available camera to detect when you leave your computer. Your video never leaves the device.", Kind::phrase, Origin::onboarding},
        {"Open System Settings → Privacy & Security → Camera and enable Sentrel.", "To allow camera access, " + cameraAccess + ".", Kind::phrase, Origin::onboarding},
        {"Media control: Safari, Chrome, Music and Spotify. macOS may ask for Automation permission. Browser JavaScript control must also be enabled in the browser. Shield runs a Shortcut named Sentrel Lock with one Lock Screen action. Allow Shortcuts Automation access. Optional keyboard backup uses Accessibility and System Events access. Without permission, the action can fail. Check the status below.",
         "Media control: Firefox, Chrome and Chromium, Rhythmbox and Spotify, through the media controls they share with the desktop. Shield runs Sentrel Lock: your own executable of that name in " + folder + ", else the session's screen lock. Without access, the action can fail. Check the status below.", Kind::phrase, Origin::preferences},
        {"macOS shows a privacy indicator when the camera is in use. Active hours and camera availability affect when detection runs.", "Your desktop may show when the camera is in use. Active hours and camera availability affect when detection runs.", Kind::phrase, Origin::preferences},
        {"Set up Automation for media apps and Shortcuts. Chrome needs Allow JavaScript from Apple Events. Shield runs Sentrel Lock. Accessibility is only for keyboard backup. Test Shield once while you’re at your Mac.",
         "Media apps and browsers are controlled through the media controls they share with the desktop. Shield runs Sentrel Lock: your own executable in " + folder + ", else the session's screen lock. Test Shield once while you’re at your computer.", Kind::phrase, Origin::onboarding},
        // The Do Not Disturb Shortcut: the desktop's own Do Not Disturb, not a Focus.
        {"Run a Shortcut when you leave, e.g. one that turns on a Focus.", "Run a Shortcut when you leave, e.g. one that turns on Do Not Disturb.", Kind::phrase, Origin::preferences},
        {"e.g. Away Focus", "e.g. Do Not Disturb on", Kind::phrase, Origin::preferences},
        {"Click the mirel icon in your menu bar anytime", "Click the mirel icon in your system tray anytime", Kind::phrase, Origin::onboarding},
        {"Icon missing? Bartender, Ice, or macOS menu bar settings can hide it. Set Sentrel to always show, or double-click the app again to open Preferences.",
         "Icon missing? Your panel needs a system tray (on GNOME, an AppIndicator extension). Start Sentrel again to open Preferences.", Kind::phrase, Origin::onboarding},
        {"Sentrel monitors from the menu bar during your active hours.", "Sentrel monitors from the system tray during your active hours.", Kind::phrase, Origin::onboarding},
        {"Setup saved. Check monitoring status and your active hours in the menu bar.", "Setup saved. Check monitoring status and your active hours in the system tray.", Kind::phrase, Origin::onboarding},
        {"Setup saved. Enable camera access in System Settings to start monitoring.", "Setup saved. Allow camera access to start monitoring.", Kind::phrase, Origin::onboarding},
    };
    // clang-format on
}

std::vector<LinuxWording::Entry> buildTable(const std::optional<std::string>& lockKey,
                                            const std::string& folder) {
    std::vector<LinuxWording::Entry> table = actionRows(lockKey, folder);
    std::vector<LinuxWording::Entry> windows = windowRows(folder);
    table.insert(table.end(), std::make_move_iterator(windows.begin()),
                 std::make_move_iterator(windows.end()));

    // The applications the failure sentences name: on Linux the system's own browser is
    // Firefox, the music player Rhythmbox, and the keystroke goes to the screen locker.
    table.push_back(
        {ActionScripts::appWord(ActionScripts::safariBundleID), "Firefox", Kind::appWord});
    table.push_back(
        {ActionScripts::appWord(ActionScripts::musicBundleID), "Rhythmbox", Kind::appWord});
    table.push_back({ActionScripts::appWord(ActionScripts::systemEventsBundleID), "Screen locker",
                     Kind::appWord});
    // Shortcuts are the user's own executables, run by Sentrel itself: no program of that name.
    table.push_back({ActionScripts::appWord(ActionScripts::shortcutsEventsBundleID), "The Shortcut",
                     Kind::appWord});

    // The longest text first, so that a whole sentence wins over a part of it.
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.core.size() > b.core.size(); });
    return table;
}

bool sentenceStart(std::string_view text, std::size_t at) {
    return at == 0 || (at >= 2 && text.substr(at - 2, 2) == ". ");
}

}  // namespace

LinuxWording::LinuxWording(std::optional<std::string> lockKey, std::string shortcutsFolder)
    : entries_(buildTable(lockKey, shortcutsFolder)) {}

namespace {

// `text` without a sentence that already stood earlier in it. Several statuses joined into one
// line can word to the same sentence on Linux (a missing lock Shortcut and a missing keyboard
// lock both mean that no screen locker answers), which is said once.
// A text of several lines (the diagnostic report) is kept whole: its lines may repeat rightly.
std::string withoutRepeatedSentences(std::string text) {
    if (text.find('\n') != std::string::npos)
        return text;
    std::vector<std::string_view> said;
    std::string out;
    bool repeated = false;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(". ", start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view sentence(text.data() + start, end - start);
        if (std::find(said.begin(), said.end(), sentence) != said.end()) {
            repeated = true;
        } else {
            said.push_back(sentence);
            if (!out.empty())
                out += ' ';
            out += sentence;
        }
        start = end < text.size() ? end + 1 : end;
    }
    return repeated ? out : text;
}

}  // namespace

std::string LinuxWording::word(std::string_view coreText) const {
    return withoutRepeatedSentences(replaced(coreText));
}

std::string LinuxWording::replaced(std::string_view coreText) const {
    std::string shown;
    shown.reserve(coreText.size());
    std::size_t at = 0;
    while (at < coreText.size()) {
        const auto rest = coreText.substr(at);
        const auto match = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            if (rest.substr(0, entry.core.size()) != entry.core)
                return false;
            if (entry.kind == Kind::phrase)
                return true;
            return sentenceStart(coreText, at) && rest.size() > entry.core.size() &&
                   rest[entry.core.size()] == ' ';
        });
        if (match == entries_.end()) {
            shown += coreText[at];
            ++at;
            continue;
        }
        shown += match->shown;
        at += match->core.size();
    }
    return shown;
}

const LinuxWording& LinuxWording::forThisSession() {
    static const LinuxWording wording(sessionLockKey(), shortcutsFolderForDisplay());
    return wording;
}

std::string shortcutsFolderForDisplay() {
    std::string folder = ShortcutRunner::defaultFolder().string();
    if (folder.empty())
        return "~/.config/sentrel/shortcuts";
    if (const auto home = linux_platform::homeFolder()) {
        const std::string prefix = home->string() + "/";
        if (folder.rfind(prefix, 0) == 0)
            folder = "~/" + folder.substr(prefix.size());
    }
    return folder;
}

std::string linuxWording(std::string_view coreText) {
    return LinuxWording::forThisSession().word(coreText);
}

}  // namespace sentrel::app
