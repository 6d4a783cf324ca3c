// The automation permission check and its one summary text.

#include <gtest/gtest.h>

#include "core/actions/EngineWorld.hpp"

namespace sentrel::test {
namespace {

// Status texts the tests compare exactly, so any change of wording in the engine must be matched
// here.
constexpr const char* kChecking = "Checking Automation access. Respond to any macOS prompts.";
// Leads the summary whenever privacy.trusted is false in these tests, and is absent when trust is
// on.
constexpr const char* kKeyboardOff =
    "Keyboard lock backup is off. Shield will try the Sentrel Lock shortcut first.";
constexpr const char* kFound =
    "Sentrel Lock shortcut found. Test Shield once while you're at your Mac.";
// Expected when a browser readiness check answers a value the engine does not accept: '2' is
// accepted, while '1' and '3' lead to this text.
constexpr const char* kUnexpected =
    "Browser JavaScript readiness returned an unexpected value. Select a normal media tab and "
    "check browser settings.";

// Every probe is registered and compared by the exact source text askPermissionProbe builds for a
// bundle id.
std::string probe(const std::string& bundleID) {
    return ActionScripts::askPermissionProbe(bundleID);
}

TEST(PermissionCheckTest, EverythingPermittedGivesTheFoundTextAlone) {
    EngineWorld w;
    w.workspace.running = {"com.apple.Safari", "org.example.Editor", "com.apple.Music",
                           "com.apple.shortcuts.events", "com.apple.systemevents"};
    for (const char* id : {"com.apple.Safari", "com.apple.Music", "com.apple.shortcuts.events",
                           "com.apple.systemevents"})
        w.runner.on(probe(id), ScriptAnswer::text("0"));
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
    w.runner.on(kSafariCheck, ScriptAnswer::text("2"));

    // With trust on and all four targets running, the expected order is the four probes, then the
    // lock shortcut check, then the one browser readiness check. The unrelated editor bundle gets
    // no probe.
    w.engine->checkAutomationPermissions();
    EXPECT_EQ(w.notifier.authorizations().size(), 1u);
    // kChecking is already set before any virtual time passes, so the first status is written
    // during the call itself.
    EXPECT_EQ(w.status(), kChecking);
    // Thirty virtual seconds let every scripted answer arrive and the summary replace kChecking.
    w.advance(30.0);
    EXPECT_EQ(w.status(), kFound);

    EXPECT_EQ(w.runner.sources(),
              (std::vector<std::string>{probe("com.apple.Safari"), probe("com.apple.Music"),
                                        probe("com.apple.shortcuts.events"),
                                        probe("com.apple.systemevents"), kLockShortcutCheck,
                                        kSafariCheck}));
    // Probes, recognized by their SENTREL_PERMISSION_PROBE prefix, run on the consent lane with a
    // 60 s timeout. Every other script here has 3 s, and all run at setup priority.
    for (const auto& call : w.runner.calls()) {
        EXPECT_EQ(call.priority, AutomationPriority::setup) << call.source;
        if (call.source.rfind("SENTREL_PERMISSION_PROBE", 0) == 0) {
            EXPECT_EQ(call.lane, DiagnosticBuffer::Lane::consent);
            EXPECT_EQ(call.timeout, 60);
        } else {
            EXPECT_EQ(call.timeout, 3);
        }
    }
    // The lock shortcut check and the browser readiness check each run on their own lane, separate
    // from the consent lane the probes use.
    EXPECT_EQ(w.runner.last(kLockShortcutCheck)->lane, DiagnosticBuffer::Lane::lock);
    EXPECT_EQ(w.runner.last(kSafariCheck)->lane, DiagnosticBuffer::Lane::playback);
}

// Without Accessibility trust System Events is neither started nor probed; Shortcuts Events is
// started in the background when it is not running, and probed either way.
TEST(PermissionCheckTest, UntrustedWithNothingRunningProbesShortcutsEventsOnly) {
    EngineWorld w;
    w.privacy.trusted = false;
    w.workspace.running = {};
    w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("-1744"));
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
    w.engine->checkAutomationPermissions();
    w.advance(30.0);

    // Exactly one launch, opened without activating it. The reply -1744 is expected to produce the
    // Shortcuts approval sentence between kKeyboardOff and kFound.
    ASSERT_EQ(w.workspace.opens.size(), 1u);
    EXPECT_EQ(w.workspace.opens[0].bundleID, "com.apple.shortcuts.events");
    EXPECT_FALSE(w.workspace.opens[0].activates);
    EXPECT_EQ(w.runner.sources(),
              (std::vector<std::string>{probe("com.apple.shortcuts.events"), kLockShortcutCheck}));
    EXPECT_EQ(w.status(), std::string(kKeyboardOff) +
                              " Shortcuts needs Automation approval. Use Set up action "
                              "permissions and answer the macOS prompt. " +
                              kFound);
}

// Every kind of probe outcome in one run: a non-numeric reply and an empty reply both read as
// 'failed (-1)', -1743 as denied, -600 as not running, and 0 as no message. The lock check's
// 'false' and both browser checks add their own sentences.
TEST(PermissionCheckTest, DeniedProbesMissingShortcutAndUnreadyTabsAreAllReported) {
    EngineWorld w;
    w.workspace.running = {"com.google.Chrome", "com.apple.Safari", "com.spotify.client",
                           "com.apple.shortcuts.events", "com.apple.systemevents"};
    w.runner.on(probe("com.google.Chrome"), ScriptAnswer::text("not a number"));
    w.runner.on(probe("com.apple.Safari"), ScriptAnswer::text("-1743"));
    w.runner.on(probe("com.spotify.client"), ScriptAnswer::text("-600"));
    w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("0"));
    w.runner.on(probe("com.apple.systemevents"), ScriptAnswer::noText());
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("false"));
    w.runner.on(kChromeCheck, ScriptAnswer::text("3"));
    w.runner.on(kSafariCheck, ScriptAnswer::failure(-1728));
    w.engine->checkAutomationPermissions();
    w.advance(30.0);

    // The sentences follow the probe order, then the lock shortcut result, then the browser checks
    // in the order their scripts ran.
    EXPECT_EQ(w.status(),
              "Chrome permission check failed (-1). Check Automation in System Settings, then "
              "retry. "
              "Safari Automation is denied. Enable Sentrel under Automation in System Settings. "
              "macOS will not repeat a denied prompt. "
              "Spotify is not running. Open it, then check permissions again. "
              "System Events permission check failed (-1). Check Automation in System Settings, "
              "then retry. "
              "Sentrel Lock was not found. Create it with one Lock Screen action. " +
                  std::string(kUnexpected) +
                  " Safari front window is not an accessible document (-1728). Select a normal "
                  "media tab and retry.");
    // Browsers are checked in target order; players get no JavaScript check.
    const auto sources = w.runner.sources();
    // Only the last three sources are compared: two running browsers give two readiness checks,
    // and the running player gets none.
    EXPECT_EQ(std::vector<std::string>(sources.end() - 3, sources.end()),
              (std::vector<std::string>{kLockShortcutCheck, kChromeCheck, kSafariCheck}));
}

// Replies must be strict signed 32-bit integers: one optional sign, digits only, no spaces, within
// [-2147483648, 2147483647]. Any other reply reads as -1. Zero with any sign is permitted with no
// message, -1743 gives the denied text, and any other in-range value is reported as its own code.
// For example, '+5' gives 'failed (5)', and '2147483648', one past the maximum, gives 'failed
// (-1)'.
TEST(PermissionCheckTest, ProbeRepliesAreReadAsSigned32BitNumbers) {
    struct Case {
        const char* reply;
        const char* code;  // nullptr: permitted, no message
    };
    const Case cases[] = {
        {"0", nullptr},        {"+0", nullptr},
        {"-0", nullptr},       {"+5", "5"},
        {"-1743", nullptr},    {"", "-1"},
        {"-", "-1"},           {"+-5", "-1"},
        {" 5", "-1"},          {"5 ", "-1"},
        {"12a", "-1"},         {"2147483647", "2147483647"},
        {"2147483648", "-1"},  {"-2147483648", "-2147483648"},
        {"-2147483649", "-1"}, {"99999999999999999999", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // A fresh world per case, since each check leaves its status and recorded calls behind.
        EngineWorld w;
        // With trust off, System Events is not probed, so only the player and Shortcuts probes run
        // and kKeyboardOff leads the text.
        w.privacy.trusted = false;
        w.workspace.running = {"com.apple.Music", "com.apple.shortcuts.events"};
        w.runner.on(probe("com.apple.Music"), ScriptAnswer::text(c.reply));
        w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("0"));
        w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
        w.engine->checkAutomationPermissions();
        w.advance(30.0);
        std::string expected = std::string(kKeyboardOff) + " ";
        if (std::string(c.reply) == "-1743")
            expected +=
                "Music Automation is denied. Enable Sentrel under Automation in System "
                "Settings. macOS will not repeat a denied prompt. ";
        else if (c.code)
            expected += std::string("Music permission check failed (") + c.code +
                        "). Check Automation in System Settings, then retry. ";
        EXPECT_EQ(w.status(), expected + kFound);
    }
}

// The first check's probe answers -1743 after 5 s and the second check's probe answers 0 after 5
// s. The second call, at 1.1 s, cancels the first check's command, so only the second check
// reaches the lock check, and its summary has no denied sentence.
TEST(PermissionCheckTest, ASecondCheckSupersedesTheFirst) {
    EngineWorld w;
    w.privacy.trusted = false;
    w.workspace.running = {"com.apple.shortcuts.events"};
    w.runner.on(probe("com.apple.shortcuts.events"),
                {ScriptAnswer::text("-1743", Seconds{5.0}), ScriptAnswer::text("0", Seconds{5.0})});
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
    w.engine->checkAutomationPermissions();
    w.advance(1.0);
    // permissionCommand() exposes the running check's cancellation token; the test keeps it to see
    // the first check being cancelled.
    auto first = w.engine->permissionCommand();
    w.notices.post("SentrelAutomationRecovered", "playback");
    w.advance(0.1);
    w.engine->checkAutomationPermissions();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(w.status("permissions"), kChecking);
    w.advance(30.0);
    // Only the second check went on past its probe and reported.
    EXPECT_EQ(w.runner.count(kLockShortcutCheck), 1u);
    EXPECT_EQ(w.status("permissions"), std::string(kKeyboardOff) + " " + kFound);
    // Each call asks for authorization once, so two calls give two requests.
    EXPECT_EQ(w.notifier.authorizations().size(), 2u);
}

TEST(PermissionCheckTest, AnyDepartureStopsACheckAndAnActingOneClearsItsText) {
    // Runs once without and once with watch mode. In both cases a departure 1 s into the 5 s probe
    // cancels the check, so the lock check never runs. With watch mode on, the permissions status
    // entry is removed; without it, the last status stays at kChecking.
    for (bool acting : {false, true}) {
        SCOPED_TRACE(acting);
        EngineWorld w;
        w.privacy.trusted = false;
        w.workspace.running = {"com.apple.shortcuts.events"};
        w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("0", Seconds{5.0}));
        w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
        w.settings->watchModeEnabled = acting;
        w.engine->checkAutomationPermissions();
        w.advance(1.0);
        auto token = w.engine->permissionCommand();
        w.engine->handleDeparture();
        EXPECT_TRUE(token->isCancelled());
        w.advance(30.0);
        EXPECT_EQ(w.runner.count(kLockShortcutCheck), 0u);
        if (acting)
            EXPECT_FALSE(w.hasStatus("permissions"));
        else
            EXPECT_EQ(w.status(), kChecking);
    }
}

TEST(PermissionCheckTest, SafariWithoutAWindowFailsItsCheck) {
    EngineWorld w;
    w.privacy.trusted = false;
    w.workspace.running = {"com.apple.Safari", "com.apple.shortcuts.events"};
    w.runner.on(probe("com.apple.Safari"), ScriptAnswer::text("0"));
    w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("0"));
    w.runner.on(kLockShortcutCheck, ScriptAnswer::text("true"));
    w.runner.on(kSafariCheck, ScriptAnswer::failure(-1719));
    w.engine->checkAutomationPermissions();
    w.advance(30.0);
    // The readiness failure -1719 is appended after kFound, because the browser checks come after
    // the lock shortcut check.
    EXPECT_EQ(w.status(), std::string(kKeyboardOff) + " " + kFound +
                              " Safari front window is not an accessible document (-1719). "
                              "Select a normal media tab and retry.");
}

// The lock Shortcut check hangs on the lock lane: its caller gets -1712 at 4 s, but the stuck
// script keeps the lane and the stall handler writes -27013 into the check's token at 6 s. The
// Safari check that runs meanwhile answers "1" at 7 s. Its message must be its own: with one
// token shared by both checks, the late stall would become "Watch cannot pause: automation
// stalled." (the Safari check re-stamped the lane) instead of the unexpected-value text.
TEST(PermissionCheckTest, EachCheckHasItsOwnTokenSoALateStallStaysWithItsCheck) {
    EngineWorld w;
    w.privacy.trusted = false;
    w.workspace.running = {"com.apple.Safari", "com.apple.shortcuts.events"};
    w.runner.on(probe("com.apple.Safari"), ScriptAnswer::text("0", Seconds{0.0}));
    w.runner.on(probe("com.apple.shortcuts.events"), ScriptAnswer::text("0", Seconds{0.0}));
    auto hang = ScriptAnswer::hang();
    hang.lateCode = -27013;
    hang.lateAfter = Seconds{6.0};
    w.runner.on(kLockShortcutCheck, hang);
    // Answers '1' after 3 s, while the lock check still hangs; '1' is not an accepted value, so
    // the browser's sentence must be kUnexpected.
    w.runner.on(kSafariCheck, ScriptAnswer::text("1", Seconds{3.0}));
    w.engine->checkAutomationPermissions();
    w.advance(30.0);

    const auto* lockCheck = w.runner.last(kLockShortcutCheck);
    const auto* safariCheck = w.runner.last(kSafariCheck);
    ASSERT_TRUE(lockCheck && safariCheck);
    // Each check gets its own token. permissionCommand ends up holding the later one, the browser
    // check's token.
    EXPECT_NE(lockCheck->token, safariCheck->token);
    EXPECT_EQ(w.engine->permissionCommand(), safariCheck->token);
    // The late stall code lands on the lock check's own token, tagged with the lock lane, and
    // leaves the browser check's result untouched.
    EXPECT_EQ(lockCheck->token->code(), -27013);
    EXPECT_EQ(lockCheck->token->stalledLane(), DiagnosticBuffer::Lane::lock);

    const std::string text = w.status("permissions");
    EXPECT_NE(text.find("Shortcuts Apple Event timed out (-1712). No success was confirmed."),
              std::string::npos);
    EXPECT_EQ(text.find("Watch cannot pause"), std::string::npos);
    // The full summary: the keyboard notice, the lock check's timeout sentence, then the browser's
    // unexpected-value text, with no stall sentence.
    EXPECT_EQ(text, std::string(kKeyboardOff) +
                        " Shortcuts Apple Event timed out (-1712). No success was confirmed. " +
                        kUnexpected);
}

}  // namespace
}  // namespace sentrel::test
