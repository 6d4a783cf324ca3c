// The departure screenshot and the departure Shortcut.

#include <gtest/gtest.h>

#include <functional>

#include "core/actions/EngineWorld.hpp"

namespace sentrel::test {
namespace {

constexpr const char* kScreenshotFailed =
    "Screenshot failed or timed out. Check Screen Recording access and try again.";
const std::string kFolder = "/home/user/.local/share/Sentrel/Screenshots";

// Watch mode with the departure screenshot on. The pause is shortened to 0.1 s, so the wait for
// the screenshot dominates the timing.
struct ExtrasWorld : EngineWorld {
    ExtrasWorld() {
        settings->watchModeEnabled = true;
        settings->screenshotOnDeparture = true;
        playback.pauseTakes = Seconds{0.1};
    }
};

// `written` is whether a file lands. `captures` counts the capture calls: it stays 0 where the
// engine stops before capturing (no access, no display list, main display missing). `stdoutLines`
// lists only the failures that log their text.
TEST(DepartureExtrasTest, ScreenshotOutcomes) {
    struct Case {
        const char* name;
        std::function<void(ExtrasWorld&)> setUp;
        bool written;
        std::vector<std::string> stdoutLines;
        std::size_t captures;
    };
    const std::vector<Case> cases = {
        {"written", [](ExtrasWorld&) {}, true, {}, 1},
        {"no screen recording access",
         [](ExtrasWorld& w) { w.privacy.screenCaptureAllowed = false; },
         false,
         {},
         0},
        {"capture slower than 2 s",
         [](ExtrasWorld& w) { w.capturer.captureLatency = Seconds{2.5}; },
         false,
         {},
         1},
        {"display list unavailable",
         [](ExtrasWorld& w) { w.capturer.contentError = "The display list is unavailable."; },
         false,
         {"[ActionEngine] Screenshot failed: The display list is unavailable."},
         0},
        {"main display not listed", [](ExtrasWorld& w) { w.capturer.mainID = 7; }, false, {}, 0},
        {"capture error",
         [](ExtrasWorld& w) { w.capturer.captureError = "The display was disconnected."; },
         false,
         {"[ActionEngine] Screenshot failed: The display was disconnected."},
         1},
        {"PNG encoding fails", [](ExtrasWorld& w) { w.png.fails = true; }, false, {}, 1},
        {"write fails",
         [](ExtrasWorld& w) { w.files.writeError = "No space left on device"; },
         false,
         {"[ActionEngine] Screenshot failed: No space left on device"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so one case's setup never leaks into the next.
        ExtrasWorld w;
        c.setUp(w);
        w.engine->handleDeparture();
        // Ten virtual seconds is enough to cover the 2.5 s slow capture and the pause after it.
        w.advance(10.0);
        EXPECT_EQ(w.files.files.size(), c.written ? 1u : 0u);
        EXPECT_EQ(w.hasStatus("screenshot"), !c.written);
        if (!c.written) {
            EXPECT_EQ(w.status("screenshot"), kScreenshotFailed);
        }
        EXPECT_EQ(w.log.stdoutLines(), c.stdoutLines);
        EXPECT_EQ(w.capturer.captures.size(), c.captures);
        // The pause waits for the screenshot (at most 2 s) and then runs whatever its outcome.
        ASSERT_EQ(w.playback.pausedFor.size(), 1u);
    }
}

TEST(DepartureExtrasTest, ScreenshotFileIsNamedAfterTheUtcTimeAndANewUuid) {
    ExtrasWorld w;
    w.engine->handleDeparture();
    // The second departure is only 0.5 s later, so both file names share the same UTC second and
    // differ only in the UUID suffix, which the simulation counts up (…001, then …002).
    w.advance(0.5);
    w.engine->handleDeparture();  // a second departure within the same second
    w.advance(10.0);
    ASSERT_EQ(w.files.files.size(), 2u);
    auto file = w.files.files.begin();
    EXPECT_EQ(file->first,
              kFolder + "/2025-01-06T09-00-00Z-00000000-0000-4000-8000-000000000001.png");
    EXPECT_EQ(file->second, Bytes({'P', 'N', 'G', ' ', '1', '4', '4', '0', 'x', '9', '0', '0'}));
    ++file;
    EXPECT_EQ(file->first,
              kFolder + "/2025-01-06T09-00-00Z-00000000-0000-4000-8000-000000000002.png");
    EXPECT_EQ(w.files.directories, std::set<std::string>{kFolder});
}

TEST(DepartureExtrasTest, OnlyTheMainDisplayIsCapturedAtItsOwnSize) {
    ExtrasWorld w;
    // Two displays carry ID 2. The capture is expected to use the first of them, at 2560x1440, and
    // never the 800x600 one.
    w.capturer.displays = {{1, 1440, 900}, {2, 2560, 1440}, {2, 800, 600}};
    w.capturer.mainID = 2;
    w.engine->handleDeparture();
    w.advance(5.0);
    ASSERT_EQ(w.capturer.captures.size(), 1u);
    EXPECT_EQ(w.capturer.captures[0].displayID, 2u);
    EXPECT_EQ(w.capturer.captures[0].width, 2560);
    EXPECT_EQ(w.capturer.captures[0].height, 1440);
}

TEST(DepartureExtrasTest, ScreenshotFolderIsMadeOnEveryCallAndAFailureIsIgnored) {
    ExtrasWorld w;
    EXPECT_EQ(w.engine->screenshotsDirectory(), kFolder);
    EXPECT_EQ(w.engine->screenshotsDirectory(), kFolder);
    // Each call asks for the folder again rather than remembering it was made.
    EXPECT_EQ(w.files.directoryCalls, 2);
    w.files.directoriesFail = true;
    // A failed folder creation still yields the path; the write step is what reports any failure.
    EXPECT_EQ(w.engine->screenshotsDirectory(), kFolder);
}

TEST(DepartureExtrasTest, DepartureShortcutFailuresAreReported) {
    const std::string name = R"(Focus "Deep" \)";
    const std::string script =
        "with timeout of 3 seconds\n"
        R"(    tell application "Shortcuts Events" to run shortcut "Focus \"Deep\" \\")"
        "\n"
        "end timeout";
    struct Case {
        const char* name;
        ScriptAnswer answer;
        std::optional<std::string> status;
    };
    // Any reply text counts as success, even one reading "error?". Only a run with no text and no
    // code, a -1743 code or a hang sets the shortcut status.
    const Case cases[] = {
        {"reply", ScriptAnswer::text(""), std::nullopt},
        {"any reply text", ScriptAnswer::text("error?"), std::nullopt},
        {"no text and no code", ScriptAnswer::noText(), "Shortcut did not complete."},
        {"denied", ScriptAnswer::failure(-1743),
         "Shortcuts Automation is denied. Enable Sentrel under Automation in System Settings. "
         "macOS will not repeat a denied prompt."},
        {"timed out", ScriptAnswer::hang(),
         "Shortcuts Apple Event timed out (-1712). No success was confirmed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        w.settings->dndShortcutEnabled = true;
        w.settings->dndShortcutName = name;
        // Shortcuts Events is already running, so no open is needed before the script.
        w.workspace.running = {"com.apple.shortcuts.events"};
        w.runner.on(script, c.answer);
        w.engine->handleDeparture();
        w.advance(10.0);
        // Exactly one run in every case, a hang included: a failed departure Shortcut is not
        // retried.
        ASSERT_EQ(w.runner.count(script), 1u);
        EXPECT_EQ(w.engine->activeCommand(), w.runner.last(script)->token);
        if (c.status)
            EXPECT_EQ(w.status("shortcut"), *c.status);
        else
            EXPECT_FALSE(w.hasStatus("shortcut"));
    }
}

TEST(DepartureExtrasTest, DepartureShortcutRunsOnlyWhenSwitchedOnWithAName) {
    // Switched off with a name, or switched on with an empty name: either way no script is sent
    // and no application is opened.
    for (auto [enabled, name] : {std::pair{false, "Focus"}, std::pair{true, ""}}) {
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        w.settings->dndShortcutEnabled = enabled;
        w.settings->dndShortcutName = std::string(name);
        w.engine->handleDeparture();
        w.advance(10.0);
        EXPECT_TRUE(w.runner.calls().empty());
        EXPECT_TRUE(w.workspace.opens.empty());
    }
}

// Shortcuts Events is started first when it is not running; a return meanwhile ends the step
// before the script is sent.
TEST(DepartureExtrasTest, AReturnWhileShortcutsEventsStartsSendsNoShortcut) {
    for (bool returnMeanwhile : {false, true}) {
        SCOPED_TRACE(returnMeanwhile);
        EngineWorld w;
        w.settings->watchModeEnabled = true;
        w.settings->dndShortcutEnabled = true;
        w.settings->dndShortcutName = std::string("Focus");
        // Opening Shortcuts Events takes 1 s, which leaves room for a return to arrive before the
        // script is sent.
        w.workspace.openLatency = Seconds{1.0};
        const std::string script = ActionScripts::departureShortcut("Focus");
        w.runner.on(script, ScriptAnswer::text(""));
        w.engine->handleDeparture();
        w.advance(1.5);  // paused at 1.0, Shortcuts Events opening until 2.0
        ASSERT_EQ(w.workspace.opens.size(), 1u);
        // Shortcuts Events is opened in the background, without activating it.
        EXPECT_FALSE(w.workspace.opens[0].activates);
        if (returnMeanwhile)
            w.engine->handleReturn();
        w.advance(10.0);
        // Without the return the script runs once after the open; a return during the open cancels
        // it entirely.
        EXPECT_EQ(w.runner.count(script), returnMeanwhile ? 0u : 1u);
    }
}

}  // namespace
}  // namespace sentrel::test
