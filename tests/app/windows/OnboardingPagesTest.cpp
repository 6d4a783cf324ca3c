// The four onboarding pages against the real shared objects: their controls and texts per state,
// the cards and the timer writing the settings store, and the completion page's reveal in
// virtual time.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "app/design/GlassPrimaryButton.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/CameraAccessHelp.hpp"
#include "app/windows/OnboardingQtWorld.hpp"
#include "app/windows/onboarding/OnboardingBlocks.hpp"
#include "app/windows/onboarding/OnboardingMotion.hpp"
#include "app/windows/onboarding/OnboardingPages.hpp"
#include "app/wording/LinuxWording.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/viewmodels/OnboardingCameraPage.hpp"

namespace sentrel::test {
namespace {

// What the page shows for a core text on this desktop.
QString shown(const char* coreText) {
    // Expectations go through the same Linux wording the pages use, so the core text in the tests
    // can stay as written.
    return QString::fromStdString(sentrel::app::linuxWording(coreText));
}

using Status = CameraAuthorizationStatus;

// Disabled buttons get " (off)" appended, so a single list comparison checks both the text and the
// enabled state.
QStringList labels(const std::vector<QAbstractButton*>& buttons) {
    QStringList out;
    for (auto* button : buttons)
        out << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

// advance only counts calls, so a test can tell whether a page tried to move on without any
// container present.
class OnboardingPagesTest : public ::testing::Test {
protected:
    OnboardingQtWorld w;
    int advances = 0;
    std::function<void()> advance = [this] { ++advances; };
};

TEST_F(OnboardingPagesTest, TheCameraPageShowsItsRowHintAndButtonsPerAuthorization) {
    struct Case {
        Status status;
        bool granted;
        bool hint;
        QStringList buttons;
    };
    // Denied and restricted show the same hint and buttons; not determined offers Continue without
    // a hint; authorized offers Continue alone.
    const std::vector<Case> cases{
        {Status::authorized, true, false, {"Continue"}},
        {Status::denied, false, true, {"Open Settings", "Skip for Now"}},
        {Status::restricted, false, true, {"Open Settings", "Skip for Now"}},
        {Status::notDetermined, false, false, {"Continue", "Skip for Now"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        w.shell.camera->setAuthorizationStatus(c.status);
        OnboardingStep2Camera page(advance, w.environment());
        page.resize(520, 540);
        page.show();
        EXPECT_EQ(page.permissionRow().granted(), c.granted);
        EXPECT_EQ(page.blockedHint().isVisibleTo(&page), c.hint);
        EXPECT_EQ(labels(page.buttons()), c.buttons);
        if (c.status == Status::authorized) {
            auto* primary = qobject_cast<GlassPrimaryButton*>(page.buttons().front());
            ASSERT_NE(primary, nullptr);
            EXPECT_EQ(primary->color(), Palette::success());
            EXPECT_EQ(primary->iconSymbol(), QStringLiteral("arrow.right"));
        }
        const QString name = c.status == Status::authorized      ? "camera-granted"
                             : c.status == Status::notDetermined ? "camera-not-determined"
                                                                 : "camera-denied";
        // Restricted is not saved because it would produce the same "camera-denied" file name as
        // the denied case.
        if (c.status != Status::restricted) {
            EXPECT_TRUE(saveRendering(page, name));
        }
    }
}

TEST_F(OnboardingPagesTest, ContinueAsksForAccessAndTheAnswerRedrawsThePage) {
    w.shell.camera->setAuthorizationStatus(Status::notDetermined);
    OnboardingStep2Camera page(advance, w.environment());
    page.show();
    // The first click sends the access request and disables the button as "Requesting…", so the
    // second click sends nothing and does not advance.
    QTest::mouseClick(page.buttons().front(), Qt::LeftButton);
    EXPECT_EQ(labels(page.buttons()), (QStringList{"Requesting… (off)", "Skip for Now"}));
    QTest::mouseClick(page.buttons().front(), Qt::LeftButton);  // disabled: no second request
    EXPECT_EQ(advances, 0);

    // The fake camera answers the pending request with a refusal, and pump() delivers that answer
    // to the page.
    w.shell.camera->answerAccessRequests(false);
    w.pump();
    EXPECT_EQ(labels(page.buttons()), (QStringList{"Open Settings", "Skip for Now"}));
    EXPECT_TRUE(page.blockedHint().isVisibleTo(&page));
    // "Open Settings" never advances; it shows what to do, and opens the desktop's settings
    // where there is a link.
    EXPECT_FALSE(page.accessHelp().isVisibleTo(&page));
    // With no settings link set, the first click only shows the help and opens nothing; once a
    // link is set, the next click opens it once.
    QTest::mouseClick(page.buttons().front(), Qt::LeftButton);
    EXPECT_EQ(w.privacy.opened, 0);
    EXPECT_TRUE(page.accessHelp().isVisibleTo(&page));
    w.privacy.link = SettingsLink{"/usr/bin/gnome-control-center", {"camera"}};
    QTest::mouseClick(page.buttons().front(), Qt::LeftButton);
    EXPECT_EQ(w.privacy.opened, 1);
    EXPECT_EQ(advances, 0);
    // The last button is "Skip for Now", the only one here that advances.
    QTest::mouseClick(page.buttons().back(), Qt::LeftButton);
    EXPECT_EQ(advances, 1);
}

TEST_F(OnboardingPagesTest, SkippingWhileARequestIsOutLeavesTheLateAnswerNothingToDo) {
    w.shell.camera->setAuthorizationStatus(Status::notDetermined);
    // The page is created on the heap so it can be deleted while its request is still waiting for
    // an answer.
    auto* page = new OnboardingStep2Camera([&] { ++advances; }, w.environment());
    page->show();
    QTest::mouseClick(page->buttons().front(), Qt::LeftButton);
    QTest::mouseClick(page->buttons().back(), Qt::LeftButton);  // "Skip for Now"
    EXPECT_EQ(advances, 1);
    delete page;  // the container replaces the page
    w.shell.camera->answerAccessRequests(true);
    w.pump();
    // The answer reached no page that is gone (a use after free fails under ASan) and moved
    // nothing on.
    EXPECT_EQ(advances, 1);
}

TEST_F(OnboardingPagesTest, AnyWindowTakingTheFocusReadsThePermissionAgain) {
    w.shell.camera->setAuthorizationStatus(Status::denied);
    OnboardingStep2Camera page(advance, w.environment());
    page.show();
    EXPECT_FALSE(page.permissionRow().granted());

    // Access granted in the desktop's settings; back in Sentrel, a window takes the focus.
    w.shell.camera->setAuthorizationStatus(Status::authorized);
    // A focus change to no window does not read the permission again; only a real window taking
    // focus does.
    Q_EMIT qApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(page.permissionRow().granted());
    QWindow other;
    Q_EMIT qApp->focusWindowChanged(&other);
    EXPECT_TRUE(page.permissionRow().granted());
    EXPECT_FALSE(page.blockedHint().isVisibleTo(&page));
    EXPECT_EQ(labels(page.buttons()), QStringList{"Continue"});
    QTest::mouseClick(page.buttons().front(), Qt::LeftButton);
    EXPECT_EQ(advances, 1);
}

TEST_F(OnboardingPagesTest, TheModeCardsAndTheTimerWriteTheSettingsStore) {
    OnboardingStep4Modes page(advance, w.environment());
    page.resize(520, 540);
    page.show();
    // With both modes off, the button reads "Skip for Now"; it reads "Continue" while either mode
    // is on.
    EXPECT_EQ(page.continueButton().label(), QStringLiteral("Skip for Now"));
    EXPECT_TRUE(saveRendering(page, "modes-off"));

    QTest::mouseClick(&page.watchCard().toggle(), Qt::LeftButton);
    // The card writes the store at once; the button's label follows only after pump().
    EXPECT_EQ(w.shell.engine.defaults.object("watchModeEnabled"), StoredValue{true});
    w.pump();
    EXPECT_EQ(page.continueButton().label(), QStringLiteral("Continue"));
    QTest::mouseClick(&page.shieldCard().toggle(), Qt::LeftButton);
    EXPECT_EQ(w.shell.engine.defaults.object("shieldModeEnabled"), StoredValue{true});
    // Watch goes off while Shield is still on, so the label stays "Continue" until Shield is
    // turned off too.
    QTest::mouseClick(&page.watchCard().toggle(), Qt::LeftButton);
    w.pump();
    EXPECT_EQ(page.continueButton().label(), QStringLiteral("Continue"));
    QTest::mouseClick(&page.shieldCard().toggle(), Qt::LeftButton);
    w.pump();
    EXPECT_EQ(page.continueButton().label(), QStringLiteral("Skip for Now"));

    // The timer: three presets; a choice switches the custom timer off and stores the preset.
    auto& timer = page.timerControl();
    ASSERT_EQ(timer.options().size(), 3);
    EXPECT_EQ(timer.options()[0].label, QStringLiteral("5 sec"));
    EXPECT_EQ(timer.options()[2].label, QStringLiteral("30 sec"));
    EXPECT_TRUE(timer.isSelected(1));  // the default 15
    // The custom timer is switched on first, so choosing a segment shows that it turns the custom
    // timer off and stores 30.
    w.shell.settings().useCustomTimer = true;
    timer.select(2);
    EXPECT_EQ(w.shell.engine.defaults.object("useCustomTimer"), StoredValue{false});
    EXPECT_EQ(w.shell.engine.defaults.object("sensitivityTimerPreset"),
              StoredValue{std::int64_t{30}});
    // A preset none of the segments has selects none.
    w.shell.settings().sensitivityTimerPreset = 20;
    w.pump();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(timer.isSelected(i));

    // The permission button starts the check each time and stays on the page.
    for (const char* id : {"com.apple.shortcuts.events", "com.apple.systemevents"}) {
        // Each script is given two answers because the button is pressed twice.
        w.shell.engine.runner.on(ActionScripts::askPermissionProbe(id),
                                 std::vector<ScriptAnswer>(2, ScriptAnswer::text("0")));
    }
    w.shell.engine.runner.on(std::string(ActionScripts::lockShortcutCheck),
                             std::vector<ScriptAnswer>(2, ScriptAnswer::text("true")));
    // Each press adds exactly one authorization request, so two presses add two.
    const auto before = w.shell.engine.notifier.authorizations().size();
    QTest::mouseClick(&page.permissionsButton(), Qt::LeftButton);
    QTest::mouseClick(&page.permissionsButton(), Qt::LeftButton);
    EXPECT_EQ(w.shell.engine.notifier.authorizations().size(), before + 2);
    // Thirty seconds of virtual time pass without the page moving on; only Continue advances.
    w.advance(30);
    EXPECT_EQ(advances, 0);
    QTest::mouseClick(&page.continueButton(), Qt::LeftButton);
    EXPECT_EQ(advances, 1);
}

TEST_F(OnboardingPagesTest, TheCompletionSentenceFollowsAccessAndMonitoringWhileShown) {
    w.shell.camera->setAuthorizationStatus(Status::denied);
    OnboardingStep5Complete page(w.environment(), advance);
    page.show();
    // Denied access asks the user to enable the camera; once access is granted, the sentence
    // depends on whether the manager is monitoring.
    EXPECT_EQ(page.statusSentence().plainText(),
              shown("Setup saved. Enable camera access in System Settings to start monitoring."));
    w.shell.camera->setAuthorizationStatus(Status::authorized);
    w.shell.manager->isMonitoring = false;
    w.pump();
    EXPECT_EQ(page.statusSentence().plainText(),
              shown("Setup saved. Check monitoring status and your active hours in the menu bar."));
    w.shell.manager->isMonitoring = true;
    w.pump();
    EXPECT_EQ(page.statusSentence().plainText(),
              shown("Sentrel monitors from the menu bar during your active hours."));
    // The page has exactly three hints, and the first points to the menu bar icon.
    ASSERT_EQ(page.hints().size(), 3u);
    EXPECT_EQ(page.hints()[0]->textLabel().text(),
              shown("Click the mirel icon in your menu bar anytime"));
    EXPECT_EQ(page.finishButton().label(), QStringLiteral("Continue"));
    QTest::mouseClick(&page.finishButton(), Qt::LeftButton);
    EXPECT_EQ(advances, 1);
}

TEST_F(OnboardingPagesTest, TheCompletionPageComesInOnItsScheduleOrAllAtOnce) {
    using Flag = CompletionRevealFlag;
    const Flag order[] = {Flag::checkAppeared, Flag::textAppeared, Flag::hintsAppeared,
                          Flag::buttonAppeared};
    // Counts how many flags are set and checks that they form a prefix of the order, so a later
    // flag is never set before an earlier one.
    auto shownFlags = [&](const OnboardingStep5Complete& page) {
        int count = 0;
        for (Flag flag : order)
            count += page.flag(flag) ? 1 : 0;
        // The flags come in order: never a later one before an earlier one.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page.flag(order[i]), i < count);
        return count;
    };
    {
        OnboardingStep5Complete page(w.environment(), advance);
        page.show();
        EXPECT_EQ(shownFlags(page), 0);
        // The steps add up: no flag at 0.049 s, the check at 0.05 s, the text at 0.2 s, the hints
        // by 0.35 s and the button by 0.5 s.
        const std::vector<std::pair<double, int>> steps{{0.049, 0}, {0.001, 1}, {0.149, 1},
                                                        {0.001, 2}, {0.15, 3},  {0.15, 4}};
        for (const auto& [seconds, expected] : steps) {
            w.advance(seconds);
            EXPECT_EQ(shownFlags(page), expected);
        }
        EXPECT_TRUE(page.checkMark().appeared());
        QTest::qWait(800);  // the reveals' own delays and springs
        // After the wait, every reveal is finished and the check mark rests at scale 1 with a glow
        // of 0.18.
        settleAnimations(page);
        for (auto* reveal : page.reveals())
            EXPECT_NEAR(reveal->progress(), 1, 1e-9);
        EXPECT_NEAR(page.checkMark().markScale(), 1, 1e-9);
        EXPECT_NEAR(page.checkMark().glowOpacity(), 0.18, 1e-9);
    }
    // With reduce motion on, all four flags are already set when the page is shown.
    ReduceMotion::instance().setOn(true);
    OnboardingStep5Complete page(w.environment(), advance);
    page.show();
    EXPECT_EQ(shownFlags(page), 4);
}

TEST_F(OnboardingPagesTest, TheWelcomePageRevealsHeroTitleSubtitleFeaturesThenButton) {
    OnboardingStep1Welcome page(advance);
    EXPECT_FALSE(page.appeared());
    ASSERT_EQ(page.reveals().size(), 5u);
    double lastDelay = 0;
    // The five reveals have strictly increasing delays and none has started before the page is
    // shown.
    for (auto* reveal : page.reveals()) {
        EXPECT_GT(reveal->motion().delaySeconds, lastDelay);
        lastDelay = reveal->motion().delaySeconds;
        EXPECT_DOUBLE_EQ(reveal->progress(), 0);
    }
    // The first reveal is the hero, and it starts at 0.7 of its size.
    EXPECT_DOUBLE_EQ(page.reveals().front()->motion().scale, 0.7);
    EXPECT_TRUE(qobject_cast<MirelHeroView*>(page.reveals().front()->element()));
    page.resize(520, 540);
    page.show();
    EXPECT_TRUE(page.appeared());
    // After 200 ms of real time the hero has started to appear, while the button, with the longest
    // delay, has not.
    QTest::qWait(200);
    // The hero is under way, the button not yet.
    EXPECT_GT(page.reveals().front()->progress(), 0);
    EXPECT_DOUBLE_EQ(page.reveals().back()->progress(), 0);
    QTest::mouseClick(&page.getStartedButton(), Qt::LeftButton);
    EXPECT_EQ(advances, 1);
}

}  // namespace
}  // namespace sentrel::test
