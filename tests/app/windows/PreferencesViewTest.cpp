// The preferences window's content: sidebar, detail pane, section pages and the report sheet,
// over the real shared objects on the offscreen platform.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/design/Color.hpp"
#include "app/design/Typography.hpp"
#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/DiagnosticReportView.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/wording/LinuxWording.hpp"

namespace sentrel {
namespace {

// Row texts, page titles and title labels are all compared against this one conversion of the
// section's raw value.
QString titleOf(PrefsSection section) {
    return QString::fromStdString(std::string(rawValue(section)));
}

QString accessibleValue(QWidget& widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? accessible->text(QAccessible::Value) : QStringLiteral("<none>");
}

class PreferencesViewTest : public ::testing::Test {
protected:
    // Showing the view and pumping once finishes layout, the first redraw and the core's due work
    // before any test reads sizes or texts.
    void SetUp() override {
        view = world.makeView();
        view->show();
        world.pump();
    }
    void TearDown() override { view.reset(); }
    // EXPECT is used here because fatal gtest assertions only work in functions that return void.
    PrefSection& page() const {
        auto* section = qobject_cast<PrefSection*>(view->page());
        EXPECT_NE(section, nullptr);
        return *section;
    }

    test::PreferencesViewWorld world;
    std::unique_ptr<PreferencesView> view;
};

TEST_F(PreferencesViewTest, AFixedPanelOfSidebarAndDetailStartingOnGeneral) {
    // A minimum equal to the maximum keeps the panel at one fixed size, 494 by 560.
    EXPECT_EQ(view->size(), QSize(494, 560));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_EQ(view->versionLabel().text(), QStringLiteral("Sentrel 1.0.0"));
    // Only General starts selected. Its row reports "Selected" as its accessible value and every
    // other row reports an empty one, and each row is announced as a button named by its title.
    for (const PrefsSection section : kAllPrefsSections) {
        SidebarRow& row = view->sidebarRow(section);
        const bool selected = section == PrefsSection::general;
        EXPECT_EQ(row.text(), titleOf(section));
        EXPECT_EQ(row.isSelectedRow(), selected);
        EXPECT_EQ(accessibleValue(row), selected ? QStringLiteral("Selected") : QString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), titleOf(section));
        EXPECT_EQ(accessible->role(), QAccessible::Button);
    }
    EXPECT_EQ(page().title(), QStringLiteral("General"));
    EXPECT_TRUE(view->grab().save(QStringLiteral("preferences-general.png")));
}

TEST_F(PreferencesViewTest, EveryTitleHasAtLeastItsOwnWidthInItsSidebarRow) {
    for (const PrefsSection section : kAllPrefsSections) {
        SidebarRow& row = view->sidebarRow(section);
        // The widest the title is drawn: semibold, as when selected.
        const QFontMetrics metrics(systemFont(SidebarRow::kTitleSize, QFont::DemiBold));
        // Semibold is the widest a title is drawn, so a title width that covers it never clips.
        // The row must also end inside the sidebar.
        EXPECT_GE(row.titleWidth(), metrics.horizontalAdvance(titleOf(section)))
            << titleOf(section).toStdString() << " in a row of " << row.width();
        EXPECT_LE(row.geometry().right(), PreferencesView::kSidebarWidth);
    }
}

TEST_F(PreferencesViewTest, PressingARowShowsItsPageAndPressingItAgainChangesNothing) {
    // Each section is paired with the hex tint its page must carry. General comes last, so
    // returning to the first page is covered too.
    const std::pair<PrefsSection, const char*> table[] = {
        {PrefsSection::vell, "F59E0B"},
        {PrefsSection::appRules, "818CF8"},
        {PrefsSection::orrin, "22C55E"},
        {PrefsSection::general, "8B5CF6"},
    };
    for (const auto& [section, tint] : table) {
        QTest::mouseClick(&view->sidebarRow(section), Qt::LeftButton);
        world.pump();
        EXPECT_EQ(view->model().selection(), section);
        EXPECT_EQ(page().title(), titleOf(section));
        EXPECT_EQ(page().tint(), colorFromHex(QString::fromLatin1(tint)));
        EXPECT_EQ(page().titleLabel().text(), titleOf(section));
        for (const PrefsSection other : kAllPrefsSections)
            EXPECT_EQ(view->sidebarRow(other).isSelectedRow(), other == section);
        EXPECT_EQ(accessibleValue(view->sidebarRow(section)), QStringLiteral("Selected"));
        EXPECT_NE(page().content(), nullptr) << titleOf(section).toStdString();

        // The page pointer is kept so the second click on the already selected row can be shown to
        // leave the same widget in place.
        QWidget* shown = view->page();
        QTest::mouseClick(&view->sidebarRow(section), Qt::LeftButton);
        world.pump();
        EXPECT_EQ(view->page(), shown);  // not rebuilt
        EXPECT_EQ(view->model().selection(), section);
    }
}

TEST_F(PreferencesViewTest, TheDetailPaneShowsItsStatusItemsInOrderAsPlainText) {
    // With no error and no action status, the pane holds three items. Each check asks whether an
    // item contains the named widget.
    auto items = view->visibleDetailItems();
    ASSERT_EQ(items.size(), 3);  // caption, report button, page
    EXPECT_TRUE(items[0]->isAncestorOf(&view->captionLabel()));
    EXPECT_TRUE(items[1]->isAncestorOf(&view->reportButton()));
    EXPECT_EQ(items[2], view->page());
    EXPECT_TRUE(view->captionLabel().text().startsWith(QStringLiteral("Media control: ")));

    // The markup is there to prove the labels show tags literally rather than rendering them.
    const std::string error = "<b>Camera</b> unavailable. Click Retry camera.";
    world.manager->detectionError = error;
    world.manager->retriesExhausted = true;
    world.engine.engine->lastActionStatus = std::string("Shield: <i>locked</i>");
    world.pump();
    items = view->visibleDetailItems();
    // An error, exhausted retries and an action status add three items: the error, the retry
    // button and the status stand at positions 1 to 3, ahead of the report button.
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[1]->isAncestorOf(&view->detectionErrorLabel()));
    EXPECT_TRUE(items[2]->isAncestorOf(&view->retryButton()));
    EXPECT_TRUE(items[3]->isAncestorOf(&view->lastActionStatusLabel()));
    EXPECT_TRUE(items[4]->isAncestorOf(&view->reportButton()));
    for (QLabel* label :
         {&view->detectionErrorLabel(), &view->lastActionStatusLabel(), &view->captionLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->lastActionStatusLabel().text(), QStringLiteral("Shield: <i>locked</i>"));
    EXPECT_TRUE(view->grab().save(QStringLiteral("preferences-status.png")));

    // The shared objects clear them: they go.
    world.manager->detectionError = std::nullopt;
    world.manager->retriesExhausted = false;
    world.engine.engine->lastActionStatus = std::nullopt;
    world.pump();
    // Once all three are cleared, one pump brings the pane back to its three items.
    EXPECT_EQ(view->visibleDetailItems().size(), 3);
}

// This test builds its own world so the version can be cleared before the view reads it. The label
// then ends in 1.0, not the default world's 1.0.0.
TEST(PreferencesViewVersionTest, ABuildWithoutAVersionShowsOnePointZero) {
    test::PreferencesViewWorld world;
    world.systemInfo.setVersion(std::nullopt);
    auto view = world.makeView();
    EXPECT_EQ(view->versionLabel().text(), QStringLiteral("Sentrel 1.0"));
}

TEST_F(PreferencesViewTest, TheReportSheetShowsTheReportAndCopiesAndDraftsWithoutClosing) {
    // Shield mode is switched on before the sheet opens, so the report's flags line holds Shield:
    // true.
    world.settings().shieldModeEnabled = true;
    QTest::mouseClick(&view->reportButton(), Qt::LeftButton);
    world.pump();
    DiagnosticReportView* sheet = view->reportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(560, 460));
    ASSERT_TRUE(view->model().diagnosticReport());
    // Shown, copied and mailed as the Linux application words it: the system named as Linux does.
    const QString report =
        QString::fromStdString(app::linuxWording(*view->model().diagnosticReport()));
    EXPECT_TRUE(report.contains(QStringLiteral("Monitoring: true; Watch: false; Shield: true")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nSystem: "))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("macOS"))) << report.toStdString();
    EXPECT_EQ(sheet->reportText().toPlainText(), report);
    EXPECT_TRUE(sheet->reportText().isReadOnly());
    EXPECT_TRUE(sheet->grab().save(QStringLiteral("preferences-report.png")));

    // Copying twice must leave the clipboard holding the report once, not appended to itself.
    QTest::mouseClick(&sheet->copyButton(), Qt::LeftButton);
    QTest::mouseClick(&sheet->copyButton(), Qt::LeftButton);
    EXPECT_EQ(world.clipboard.text(), report.toStdString());
    // Drafting opens exactly one mail link, and its body is the same worded report.
    QTest::mouseClick(&sheet->emailButton(), Qt::LeftButton);
    ASSERT_EQ(world.opener.urls().size(), 1u);
    EXPECT_EQ(test::mailBody(world.opener.urls()[0]), report.toStdString());
    world.pump();
    // Neither copying nor drafting closes the sheet, and the model still says the report is
    // showing.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(view->model().showingDiagnosticReport());

    QTest::mouseClick(&sheet->closeButton(), Qt::LeftButton);
    world.pump();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(view->model().showingDiagnosticReport());
    // Closing hides the sheet and clears the showing flag, but the model's report is unchanged.
    EXPECT_EQ(QString::fromStdString(app::linuxWording(*view->model().diagnosticReport())), report);
}

// Destroying the view with its sheet open must take the sheet with it, so the QPointer turns null.
// The later pumps and the settings change then run the queued redraws with nothing left to draw,
// and the test passes by getting through them.
TEST_F(PreferencesViewTest, AContentGoneWithItsSheetOpenAndItsRedrawsPendingLeavesNothing) {
    QTest::mouseClick(&view->reportButton(), Qt::LeftButton);
    QPointer<DiagnosticReportView> sheet = view->reportSheet();
    ASSERT_TRUE(sheet);
    // Changes whose redraws (of the content and of its page) are still to come.
    world.settings().activeHoursEnabled = true;
    world.manager->detectionError = std::string("Camera unavailable.");
    view.reset();
    EXPECT_FALSE(sheet);
    world.pump();
    world.settings().activeHoursEnabled = false;
    world.pump();
}

TEST_F(PreferencesViewTest, AReplacedPageWithARedrawPendingDoesNothingWhenItsTurnComes) {
    // General has a redraw queued when the sidebar replaces it; its turn comes after it is gone.
    world.settings().activeHoursEnabled = true;
    QTest::mouseClick(&view->sidebarRow(PrefsSection::vell), Qt::LeftButton);
    world.pump();
    // No pump runs between this click and the one on App rules. The redraw queued by the
    // grace-period change therefore comes due only after General's page has been replaced.
    QTest::mouseClick(&view->sidebarRow(PrefsSection::general), Qt::LeftButton);
    world.settings().gracePeriodEnabled = true;
    QTest::mouseClick(&view->sidebarRow(PrefsSection::appRules), Qt::LeftButton);
    world.pump();
    EXPECT_EQ(page().title(), titleOf(PrefsSection::appRules));
}

}  // namespace
}  // namespace sentrel
