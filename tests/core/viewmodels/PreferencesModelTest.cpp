// The preferences window's own state in virtual time: the selected section, the diagnostic
// report and its sheet, the detail pane's status items, the redraws that follow changes of the
// shared objects, the report sheet's actions, and work that outlives its page.

#include <gtest/gtest.h>

#include "core/viewmodels/DiagnosticReportActions.hpp"
#include "core/viewmodels/PreferencesModel.hpp"
#include "core/viewmodels/PreferencesWorld.hpp"
#include "core/viewmodels/SettingsPageModel.hpp"

namespace sentrel {
namespace {

// Splits on each '\n' and keeps the piece after the last one, so "a\nb" gives {"a", "b"}, a text
// ending in '\n' gives a last empty line, and "" gives one empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // When no newline is left, end is npos, so end - start is huge and substr takes the rest
        // of the text.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// Each test builds its window models through make(), which wires them to the world's shared
// objects and counts every redraw the model asks for.
class PreferencesModelTest : public ::testing::Test {
protected:
    std::unique_ptr<PreferencesModel> make() {
        return std::make_unique<PreferencesModel>(
            PreferencesModel::Shared{world.settings(), *world.manager, *world.engine.engine,
                                     world.diagnostics, world.main()},
            [this] { ++redraws; });
    }
    // Models from make() refer into world, so they must be destroyed before the fixture; locals in
    // a test body are.
    test::PreferencesWorld world;
    int redraws = 0;
};

TEST_F(PreferencesModelTest, StartsOnGeneralAndSelectingTheShownSectionChangesNothing) {
    auto model = make();
    // Running first drains the redraws queued while the model is built, so the counts below start
    // from zero.
    world.run();
    redraws = 0;
    EXPECT_EQ(model->selection(), PrefsSection::general);
    model->select(PrefsSection::general);
    world.run();
    EXPECT_EQ(redraws, 0);
    model->select(PrefsSection::vell);
    model->select(PrefsSection::orrin);
    world.run();
    EXPECT_EQ(model->selection(), PrefsSection::orrin);
    // Redraws are gathered until the next turn, so the two selections before one run cost one
    // redraw.
    EXPECT_EQ(redraws, 1);  // two changes, one redraw
    // A new window starts over.
    EXPECT_EQ(make()->selection(), PrefsSection::general);
}

TEST_F(PreferencesModelTest, TheReportIsBuiltFromTheCurrentSettingsAndOutlivesItsSheet) {
    auto model = make();
    EXPECT_FALSE(model->diagnosticReport());
    EXPECT_FALSE(model->showingDiagnosticReport());
    world.settings().watchModeEnabled = false;
    world.settings().shieldModeEnabled = true;
    model->sendDiagnosticReport();
    ASSERT_TRUE(model->diagnosticReport());
    EXPECT_TRUE(model->showingDiagnosticReport());
    const auto first = lines(*model->diagnosticReport());
    // An empty buffer: the nine fixed lines.
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first[0], "Sentrel diagnostic report");
    EXPECT_EQ(first[4], "Monitoring: true; Watch: false; Shield: true");
    EXPECT_EQ(first[8], "Recent automation codes (memory only, last 20):");

    // Dismissing only hides the sheet: the report text is kept until the next request replaces it.
    model->reportSheetDismissed();
    EXPECT_FALSE(model->showingDiagnosticReport());
    EXPECT_EQ(lines(*model->diagnosticReport()), first);

    // Asked again: a new report replaces it.
    world.diagnostics.record(-1712, DiagnosticBuffer::Lane::lock, world.engine.scheduler.now());
    world.settings().detectionEnabled = false;
    model->sendDiagnosticReport();
    const auto second = lines(*model->diagnosticReport());
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(second[4], "Monitoring: false; Watch: false; Shield: true");
    EXPECT_NE(second[9].find(" lock code=-1712"), std::string::npos) << second[9];
}

TEST_F(PreferencesModelTest, StatusItemsComeFromTheSharedObjectsAndChangesRedrawOnALaterTurn) {
    auto model = make();
    world.run();
    redraws = 0;
    EXPECT_EQ(model->detectionError(), std::nullopt);
    EXPECT_FALSE(model->showsRetryCamera());
    EXPECT_EQ(model->lastActionStatus(), std::nullopt);

    world.manager->detectionError = std::string("Camera unavailable.");
    world.manager->retriesExhausted = true;
    world.engine.engine->lastActionStatus = std::string("Shield: locked.");
    // Changing the shared objects only schedules the redraw; it runs on the next turn, and the
    // three changes here give one redraw.
    EXPECT_EQ(redraws, 0);  // never inside the notice
    world.run();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(model->detectionError(), "Camera unavailable.");
    EXPECT_TRUE(model->showsRetryCamera());
    EXPECT_EQ(model->lastActionStatus(), "Shield: locked.");

    world.settings().gracePeriodEnabled = true;
    world.run();
    EXPECT_EQ(redraws, 2);
}

// Both owners go while a redraw is queued: the queued turn and any later change must reach neither
// callback.
TEST_F(PreferencesModelTest, ARedrawStillPendingWhenThePageGoesDoesNothing) {
    // The window's content and a settings page, each gone before the turn it asked for.
    auto model = make();
    int pageRedraws = 0;
    auto page =
        std::make_unique<SettingsPageModel>(world.settings(), world.main(), [&] { ++pageRedraws; });
    world.run();
    redraws = 0;
    world.settings().activeHoursEnabled = true;
    EXPECT_TRUE(page->isRedrawPending());
    model.reset();
    page.reset();
    world.run();
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(pageRedraws, 0);
    // And later changes reach nobody.
    world.settings().activeHoursEnabled = false;
    world.run();
    EXPECT_EQ(pageRedraws, 0);
}

// Trace: answer(1) adds 1 and post adds 10, so 11; runUntilIdle does not reach the 1 s delay, and
// once the lifetime is gone neither the guarded call nor the delayed +100 runs after time passes
// it.
TEST(PageLifetimeTest, GuardedCallbacksAndDelayedWorkDoNothingOnceThePageIsGone) {
    VirtualScheduler scheduler;
    auto main = scheduler.mainShared();
    int calls = 0;
    std::function<void(int)> answer;
    {
        PageLifetime lifetime(*main);
        answer = lifetime.guard(std::function<void(int)>([&](int value) { calls += value; }));
        answer(1);
        lifetime.postAfter(Seconds{1.0}, [&] { calls += 100; });
        lifetime.post([&] { calls += 10; });
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 11);
    }
    answer(1);
    scheduler.advanceBy(Seconds{2.0});
    EXPECT_EQ(calls, 11);
}

// Each call counts as its own copy, even with the same text, and an empty report replaces what was
// on the clipboard.
TEST(DiagnosticReportActionsTest, CopyingPutsTheReportOnTheClipboardOnceEachTime) {
    sim::RecordingClipboard clipboard;
    copyReport(clipboard, "line one\nline two");
    copyReport(clipboard, "line one\nline two");
    EXPECT_EQ(clipboard.text(), "line one\nline two");
    EXPECT_EQ(clipboard.copies().size(), 2u);
    copyReport(clipboard, "");
    EXPECT_EQ(clipboard.text(), "");
}

// Each report opens one mailto link whose decoded body must match it byte for byte, including an
// empty body, the query characters & = ? # % +, quotes and non-ASCII letters.
TEST(DiagnosticReportActionsTest, TheMailDraftCarriesTheReportExactlyWhateverItHolds) {
    sim::RecordingDesktopOpener opener;
    const std::string reports[] = {
        "",
        "Sentrel diagnostic report\nMonitoring: true; Watch: false; Shield: true",
        "a & b = c?d#e%f+g \"quoted\" <tag> ünïcödé\n2026-12-16T10:00:00Z lock code=-1712",
    };
    for (const auto& report : reports) {
        openEmailDraft(opener, report);
        ASSERT_FALSE(opener.urls().empty());
        const std::string& link = opener.urls().back();
        EXPECT_EQ(link.rfind("mailto:", 0), 0u) << link;
        // A raw space, newline, quote or angle bracket in the link would break the mailto address,
        // so all must be percent-encoded.
        EXPECT_EQ(link.find_first_of(" \n\"<>"), std::string::npos) << link;
        EXPECT_EQ(test::mailBody(link), report);
    }
    EXPECT_EQ(opener.urls().size(), 3u);
    EXPECT_NE(emailDraftNotice().find(". You choose whether to send it."), std::string::npos);
}

}  // namespace
}  // namespace sentrel
