/*
 * Checks the sentences shown for automation failure codes. A free function maps an application
 * word and a code to a fixed sentence, and a cancellation token builds on it. The token swaps in
 * lane-specific stall wording, uses the caller's fallback text when no code is set, and appends a
 * runtime detail only while the code it came with is current. Codes without their own sentence,
 * including 0 and the largest 32-bit value, get a generic permission-check sentence that quotes
 * the number.
 */
#include <gtest/gtest.h>

#include "core/actions/AutomationCancellation.hpp"
#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

TEST(AutomationFailureMessagesTest, EveryCodeHasItsSentence) {
    struct Case {
        std::string app;
        std::int32_t code;
        std::string message;
    };
    // -1728 and -1719 share one sentence. -600 says "did not start" only for the two exact
    // platform-app words; any other word, even a lowercase "shortcuts", reads "is not running".
    // The -27011 and -27013 sentences leave out the application word.
    const std::vector<Case> cases = {
        {"Player", -1728,
         "Player front window is not an accessible document (-1728). Select a normal media tab and "
         "retry."},
        {"Player", -1719,
         "Player front window is not an accessible document (-1719). Select a normal media tab and "
         "retry."},
        {"Safari", -1712, "Safari Apple Event timed out (-1712). No success was confirmed."},
        {"Chrome", -1742,
         "Chrome is not permitted by this build's Apple Events entitlement. Report this build."},
        {"Player", -1743,
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt."},
        {"Music", -1744,
         "Music needs Automation approval. Use Set up action permissions and answer the macOS "
         "prompt."},
        {"Chrome", -10004,
         "Chrome Apple Event privilege error (-10004). This build cannot send the required event. "
         "Report this build; changing browser settings will not fix it."},
        {"Shortcuts", -600, "Shortcuts did not start. Check permissions again."},
        {"System Events", -600, "System Events did not start. Check permissions again."},
        {"Spotify", -600, "Spotify is not running. Open it, then check permissions again."},
        {"shortcuts", -600, "shortcuts is not running. Open it, then check permissions again."},
        {"Player", -128, "Player action was canceled."},
        {"Player", -27010, "Player automation is busy. Wait for the current action, then retry."},
        {"Player", -27011,
         "Automation is unsupported on this macOS scripting engine. No action was sent."},
        {"Shortcuts", -27012,
         "Shortcuts automation returned an unreadable result (-27012). No success was confirmed."},
        {"Player", -27013, "Automation stalled. Wait for recovery or relaunch Sentrel."},
        {"Music", -1745,
         "Music permission check failed (-1745). Check Automation in System Settings, then "
         "retry."},
        {"Music", 0,
         "Music permission check failed (0). Check Automation in System Settings, then retry."},
        {"Player", -50,
         "Player permission check failed (-50). Check Automation in System Settings, then "
         "retry."},
        {"Player", 2147483647,
         "Player permission check failed (2147483647). Check Automation in System Settings, then "
         "retry."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app + " " + std::to_string(c.code));
        EXPECT_EQ(automationFailureMessage(c.app, c.code), c.message);
    }
}

TEST(AutomationFailureMessagesTest, TheTokenAddsTheStalledLaneAndTheCallersFallback) {
    using Lane = DiagnosticBuffer::Lane;
    VirtualScheduler clock;
    struct Case {
        std::optional<std::int32_t> code;
        Lane lane;
        bool cancelled;
        std::string message;
    };
    // The stall code is reworded by lane, and consent uses the playback wording. Other codes use
    // the application passed to failureMessage. With no code the fallback is returned, even for a
    // cancelled token.
    const std::vector<Case> cases = {
        {-27013, Lane::lock, false,
         "Shield cannot lock: automation stalled. Wait for recovery or relaunch Sentrel."},
        {-27013, Lane::playback, false,
         "Watch cannot pause: automation stalled. Wait for recovery or relaunch Sentrel."},
        {-27013, Lane::consent, false,
         "Watch cannot pause: automation stalled. Wait for recovery or relaunch Sentrel."},
        {-1743, Lane::lock, false,
         "Shortcuts Automation is denied. Enable Sentrel under Automation in System Settings. "
         "macOS will not repeat a denied prompt."},
        {std::nullopt, Lane::lock, false, "Lock request sent."},
        {std::nullopt, Lane::playback, true, "Lock request sent."},
    };
    for (const auto& c : cases) {
        // The token is built over a virtual scheduler, and each case sets its code and lane before
        // the message is read.
        AutomationCancellation token(clock);
        token.setCode(c.code);
        token.setStalledLane(c.lane);
        if (c.cancelled)
            token.cancel();
        EXPECT_EQ(token.failureMessage("Shortcuts", "Lock request sent."), c.message);
    }
}

TEST(AutomationFailureMessagesTest, TheRuntimesDetailFollowsTheSentenceOfItsCodeOnly) {
    VirtualScheduler clock;
    AutomationCancellation token(clock);
    const std::string detail = "\"Away Focus\" exited with status 3.";
    token.setCode(-27103);
    token.setDetail(detail);
    // The runtime detail follows the code's sentence after a single space.
    EXPECT_EQ(token.failureMessage("Shortcuts", "Shortcut did not complete."),
              automationFailureMessage("Shortcuts", -27103) + " " + detail);

    // A later code (a retry, a stall, a cleared token) does not inherit it.
    token.setCode(-1712);
    EXPECT_EQ(token.failureMessage("Shortcuts", "Shortcut did not complete."),
              automationFailureMessage("Shortcuts", -1712));
    token.setCode(std::nullopt);
    EXPECT_EQ(token.failureMessage("Shortcuts", "Shortcut did not complete."),
              "Shortcut did not complete.");
}

}  // namespace
}  // namespace sentrel
