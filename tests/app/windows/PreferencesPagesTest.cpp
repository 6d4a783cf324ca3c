// The General and the grace period and shortcut pages: their controls write the settings store
// (and the shortcut registry), and the store's changes redraw them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/GeneralSection.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/ShortcutRecorder.hpp"
#include "app/windows/preferences/VellSection.hpp"

namespace sentrel {
namespace {

// Shared fixture for any page built from a PreferencesEnvironment. The two aliases below run it
// for the General and the grace-period/shortcut pages.
template <class Page>
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is declared before the page, so it outlives the page that is given a
        // reference to it.
        environment = std::make_unique<PreferencesEnvironment>(world.environment());
        page = std::make_unique<Page>(*environment);
        page->resize(273, 560);  // a card's width in the window
        // On the window's dark colours, so the saved renderings look as in the window.
        page->setPalette(preferencesPalette(page->palette()));
        // Without auto-fill, the palette's window colour would not be painted behind the page, and
        // grab() would not show it.
        page->setAutoFillBackground(true);
        page->show();
        world.pump();
    }
    void TearDown() override { page.reset(); }
    // A rendering of the page at its own height, saved for review.
    void save(const QString& name) {
        // heightForWidth returns -1 when the page's layout has no height-for-width. In that case
        // the size hint's height is used instead.
        page->resize(page->width(), page->heightForWidth(page->width()) > 0
                                        ? page->heightForWidth(page->width())
                                        : page->sizeHint().height());
        // Lets the resize's layout run before the page is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->grab().save(name));
    }
    void click(QAbstractButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton);
        world.pump();
    }

    test::PreferencesViewWorld world;
    std::unique_ptr<PreferencesEnvironment> environment;
    std::unique_ptr<Page> page;
};

using GeneralSectionTest = PageTest<GeneralSection>;
using VellSectionTest = PageTest<VellSection>;

TEST_F(GeneralSectionTest, ActiveHoursShowTheStoredHoursAndThePickersStoreTheirChoice) {
    SettingsManager& settings = world.settings();
    // Active hours start off, so their rows are hidden.
    EXPECT_TRUE(page->hoursRows().isHidden());
    EXPECT_TRUE(page->shortcutNameBlock().isHidden());
    EXPECT_TRUE(page->activeHoursSwitch().isLabelHidden());
    EXPECT_EQ(page->activeHoursSwitch().text(), QStringLiteral("Active hours"));

    click(page->activeHoursSwitch());
    EXPECT_TRUE(settings.activeHoursEnabled.get());
    EXPECT_FALSE(page->hoursRows().isHidden());
    QComboBox& from = page->startPicker();
    QComboBox& until = page->endPicker();
    // One entry per hour, 0 to 23, in 12-hour form: index 0 is "12 AM" and index 23 is "11 PM".
    ASSERT_EQ(from.count(), 24);
    EXPECT_EQ(from.itemText(0), QStringLiteral("12 AM"));
    EXPECT_EQ(from.itemText(23), QStringLiteral("11 PM"));
    // The defaults, hours 8 and 18, show as 8 AM and 6 PM.
    EXPECT_EQ(from.currentText(), QStringLiteral("8 AM"));
    EXPECT_EQ(until.currentText(), QStringLiteral("6 PM"));
    EXPECT_EQ(from.accessibleName(), QStringLiteral("Active hours start"));
    EXPECT_EQ(from.width(), 110);

    // "From" later than "Until" is stored as chosen.
    from.setCurrentIndex(22);
    // setCurrentIndex does not emit activated, the signal for a user's choice. So it is emitted by
    // hand, as a real pick would.
    Q_EMIT from.activated(22);
    world.pump();
    EXPECT_EQ(settings.activeHoursStart.get(), 22);
    // The end stays at 18 even though the start is now later. Nothing is reordered or corrected.
    EXPECT_EQ(settings.activeHoursEnd.get(), 18);
    save(QStringLiteral("preferences-general-hours.png"));

    // A change made elsewhere is drawn; switching off keeps the hours for next time.
    settings.activeHoursEnd = 3;
    // A store write made elsewhere redraws the picker: hour 3 shows as "3 AM".
    world.pump();
    EXPECT_EQ(until.currentText(), QStringLiteral("3 AM"));
    click(page->activeHoursSwitch());
    EXPECT_TRUE(page->hoursRows().isHidden());
    EXPECT_EQ(settings.activeHoursStart.get(), 22);
    settings.activeHoursEnabled = true;
    world.pump();
    EXPECT_FALSE(page->hoursRows().isHidden());
    // Switching back on shows the kept start hour, 22, as "10 PM".
    EXPECT_EQ(from.currentText(), QStringLiteral("10 PM"));
}

TEST_F(GeneralSectionTest, AStoredHourOutsideTheDaySelectsNothing) {
    SettingsManager& settings = world.settings();
    settings.activeHoursEnabled = true;
    // 24, -1 and 99 all fall outside 0–23, and each leaves the start picker at index -1, meaning
    // no selection. The end picker is unaffected.
    for (const int bad : {24, -1, 99}) {
        settings.activeHoursStart = bad;
        world.pump();
        EXPECT_EQ(page->startPicker().currentIndex(), -1) << bad;
        EXPECT_EQ(page->endPicker().currentText(), QStringLiteral("6 PM"));
    }
    settings.activeHoursStart = 9;
    world.pump();
    // A valid hour selects an entry again after the bad ones.
    EXPECT_EQ(page->startPicker().currentText(), QStringLiteral("9 AM"));
}

TEST_F(GeneralSectionTest, TheShortcutNameIsStoredAsTypedAndKeptWhileSwitchedOff) {
    SettingsManager& settings = world.settings();
    click(page->launchAtLoginSwitch());
    EXPECT_TRUE(settings.launchAtLogin.get());
    click(page->dndSwitch());
    EXPECT_TRUE(settings.dndShortcutEnabled.get());
    EXPECT_FALSE(page->shortcutNameBlock().isHidden());
    QLineEdit& field = page->shortcutNameField();
    // The placeholder names a Linux-true example (no Focus there).
    EXPECT_EQ(field.placeholderText(), QStringLiteral("e.g. Do Not Disturb on"));
    // Each keystroke writes the store directly, before any pump, with spaces untouched.
    QTest::keyClicks(&field, QStringLiteral("  Away Focus "));
    EXPECT_EQ(settings.dndShortcutName.get(), "  Away Focus ");
    world.pump();
    // The store's echo back to the field neither trims nor replaces what was typed.
    EXPECT_EQ(field.text(), QStringLiteral("  Away Focus "));
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    // Deleting everything stores the empty string.
    EXPECT_EQ(settings.dndShortcutName.get(), "");

    settings.dndShortcutName = std::string("Away");
    // Switching off hides the name block but keeps the stored name.
    click(page->dndSwitch());
    EXPECT_TRUE(page->shortcutNameBlock().isHidden());
    EXPECT_EQ(settings.dndShortcutName.get(), "Away");
    EXPECT_EQ(page->dndSwitch().text(), QStringLiteral("Run Shortcut on departure"));
}

TEST_F(VellSectionTest, TheGraceSwitchShowsTheStoredDurationAndASegmentStoresItsSeconds) {
    SettingsManager& settings = world.settings();
    EXPECT_TRUE(page->durationRow().isHidden());
    click(page->graceSwitch());
    EXPECT_TRUE(settings.gracePeriodEnabled.get());
    EXPECT_FALSE(page->durationRow().isHidden());
    GlassSegmentedControl& duration = page->durationControl();
    // Three options labelled in seconds. The selection's value is the number of seconds, and the
    // default is 10.
    ASSERT_EQ(duration.options().size(), 3);
    EXPECT_EQ(duration.options()[0].label, QStringLiteral("5s"));
    EXPECT_EQ(duration.options()[2].label, QStringLiteral("20s"));
    EXPECT_EQ(duration.selection(), QVariant(10));
    EXPECT_EQ(duration.width(), 150);
    // Choosing the third segment stores 20 seconds.
    duration.select(2);
    world.pump();
    EXPECT_EQ(settings.gracePeriodDuration.get(), 20);
    EXPECT_EQ(duration.selection(), QVariant(20));
    save(QStringLiteral("preferences-grace.png"));

    click(page->graceSwitch());
    EXPECT_TRUE(page->durationRow().isHidden());
    // Switching off hides the duration row but keeps the stored 20.
    EXPECT_EQ(settings.gracePeriodDuration.get(), 20);
}

TEST_F(VellSectionTest, TheRecorderTakesOneAllowedChordAndSaysWhyItKeepsTheOldOne) {
    ShortcutRecorder& recorder = page->recorder();
    QPushButton& button = recorder.recordButton();
    EXPECT_EQ(button.text(), QStringLiteral("Record Shortcut"));
    EXPECT_FALSE(recorder.clearButton().isEnabled());
    // Reads the combination from the shortcut registry, not the settings store; it is nullopt when
    // none is set.
    const auto stored = [&] { return world.shortcuts.combination(kToggleDetectionShortcut); };

    click(button);
    EXPECT_TRUE(recorder.isRecording());
    // A chord with a key and modifiers ends the recording and is stored in the form "Ctrl+Alt+K".
    QTest::keyClick(&button, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    world.pump();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    EXPECT_EQ(button.text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_TRUE(page->messageRow().isHidden());

    // A modifier alone waits for the key; a bare letter is refused.
    click(button);
    // Pressing Control alone, carrying its own modifier, keeps the recorder waiting for a key.
    QTest::keyClick(&button, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(recorder.isRecording());
    // A bare letter is refused: the old chord stays and the message row explains why.
    QTest::keyClick(&button, Qt::Key_A);
    world.pump();
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    EXPECT_FALSE(page->messageRow().isHidden());
    EXPECT_TRUE(recorder.messageLabel().text().startsWith(QStringLiteral("A can't be")));

    // Held by another application: the old one stays and the page says so.
    world.shortcuts.setGrabOutcome("Ctrl+Alt+T", ShortcutGrab::heldByAnotherApplication);
    // The registry is told to report this chord as held by another application when it is grabbed.
    click(button);
    QTest::keyClick(&button, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    world.pump();
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    EXPECT_TRUE(recorder.messageLabel().text().contains(QStringLiteral("Another app")));
    save(QStringLiteral("preferences-shortcut-held.png"));

    // Escape gives up, and takes the last refusal's sentence with it (a new recording made it
    // old news); the clear button removes the combination.
    click(button);
    // Starting a new recording hides the previous refusal's message.
    EXPECT_TRUE(page->messageRow().isHidden());
    // Escape cancels the recording and leaves the stored chord untouched.
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(stored(), "Ctrl+Alt+K");
    EXPECT_TRUE(page->messageRow().isHidden());
    click(recorder.clearButton());
    // Clear removes the combination from the registry, and the button goes back to its prompt.
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(button.text(), QStringLiteral("Record Shortcut"));
    EXPECT_TRUE(page->messageRow().isHidden());
}

}  // namespace
}  // namespace sentrel
