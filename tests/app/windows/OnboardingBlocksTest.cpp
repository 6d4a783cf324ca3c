// The onboarding building blocks: their measurements, colours and animations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "app/design/Color.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/windows/OnboardingQtWorld.hpp"
#include "app/windows/onboarding/OnboardingBlocks.hpp"

namespace sentrel::test {
namespace {

// ReduceMotion::instance() is shared by the whole process, so a test that leaves it on would make
// animations jump in every test that runs after it.
class OnboardingBlocksTest : public ::testing::Test {
protected:
    void TearDown() override { ReduceMotion::instance().setOn(false); }
};

TEST_F(OnboardingBlocksTest, TheProgressBarFillsItsShareAndSpringsToTheNextStep) {
    // Each case gives step, total and the fraction filled: 1 of 4 gives 0.25, 0 of 4 fills nothing
    // and 4 of 4 fills the bar.
    const std::vector<std::tuple<int, int, double>> cases{
        {0, 4, 0}, {1, 4, 0.25}, {2, 4, 0.5}, {4, 4, 1}};
    for (const auto& [step, total, share] : cases) {
        OnboardingProgressBar bar(step, total);
        EXPECT_DOUBLE_EQ(bar.presentedFraction(), share) << step << " of " << total;
    }

    QWidget host;
    // The bar is a child of host, so the reduce-motion suppression applied to host later also
    // reaches the bar.
    auto* bar = new OnboardingProgressBar(2, 4, &host);
    bar->resize(456, OnboardingProgressBar::kHeight);
    // Resizing to kHeight gives a height of 4 pixels.
    EXPECT_EQ(bar->height(), 4);
    // Going from step 2 to step 3 sets the target to 3/4 = 0.75, while the shown fill stays at 0.5
    // until the spring moves it.
    bar->setStep(3);
    // Not at once: the fill grows along its spring.
    EXPECT_DOUBLE_EQ(bar->presentedFraction(), 0.5);
    EXPECT_DOUBLE_EQ(bar->targetFraction(), 0.75);
    auto* spring = bar->findChild<SpringAnimation*>();
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(spring->response(), 0.45);
    EXPECT_DOUBLE_EQ(spring->dampingFraction(), 0.8);
    // Moving the spring to its total duration lands the shown fill exactly on the target, 0.75.
    spring->setCurrentTime(spring->totalDuration());
    EXPECT_DOUBLE_EQ(bar->presentedFraction(), 0.75);

    // Inside a window that drops its animations under reduce motion it jumps.
    suppressMotionUnderReduceMotion(host);
    ReduceMotion::instance().setOn(true);
    // Once the host suppresses motion and reduce motion is on, step 4 of 4 shows a full bar at
    // once and the spring does not run.
    bar->setStep(4);
    EXPECT_DOUBLE_EQ(bar->presentedFraction(), 1);
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
}

TEST_F(OnboardingBlocksTest, TheStepLabelCountsFromOne) {
    OnboardingStepLabel label(2, 4);
    EXPECT_EQ(label.text(), QStringLiteral("Step 2 of 4"));
    label.setStep(4, 4);
    EXPECT_EQ(label.text(), QStringLiteral("Step 4 of 4"));
    EXPECT_EQ(label.font().pixelSize(), 12);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Palette::textTertiary());
}

TEST_F(OnboardingBlocksTest, TheHeroMeasuresItsTileAndPulsesItsOuterGlowOnceShown) {
    // A 100-pixel tile sits in a 180-pixel view, leaving 40 pixels of room for the glow on each
    // side, with the tile centred at (90, 90), a 28-pixel corner radius and a 60-pixel image
    // inside it.
    MirelHeroView hero(100);
    EXPECT_EQ(hero.size(), QSize(180, 180));
    EXPECT_EQ(hero.tileRect().size(), QSizeF(100, 100));
    EXPECT_EQ(hero.tileRect().center(), QPointF(90, 90));
    EXPECT_DOUBLE_EQ(hero.tileCornerRadius(), 28);
    EXPECT_EQ(hero.imageRect().size(), QSizeF(60, 60));
    // Before it is shown, the hero does not glow: outer opacity 0.1, inner 0.05.
    EXPECT_FALSE(hero.glowing());
    EXPECT_DOUBLE_EQ(hero.outerGlowOpacity(), 0.1);
    EXPECT_DOUBLE_EQ(hero.innerGlowOpacity(), 0.05);

    // Showing the hero starts the glow: the inner glow goes to 0.15 and stays there, and the outer
    // glow begins to pulse.
    hero.show();
    EXPECT_TRUE(hero.glowing());
    EXPECT_TRUE(hero.isPulsing());
    EXPECT_DOUBLE_EQ(hero.innerGlowOpacity(), 0.15);
    auto* pulse = hero.findChild<RepeatingReversingAnimation*>();
    ASSERT_NE(pulse, nullptr);
    EXPECT_DOUBLE_EQ(pulse->halfPeriodSeconds(), 2);
    // A loop count of -1 repeats the pulse without end.
    EXPECT_EQ(pulse->loopCount(), -1);
    // Up to 0.25 over two seconds, back to 0.1 over the next two, and again.
    pulse->setCurrentTime(1000);
    EXPECT_GT(hero.outerGlowOpacity(), 0.1);
    EXPECT_LT(hero.outerGlowOpacity(), 0.25);
    pulse->setCurrentTime(2000);
    EXPECT_NEAR(hero.outerGlowOpacity(), 0.25, 1e-9);
    pulse->setCurrentTime(4000 + 2000);
    EXPECT_NEAR(hero.outerGlowOpacity(), 0.25, 1e-9);
    pulse->setCurrentTime(4000 + 3999);
    EXPECT_NEAR(hero.outerGlowOpacity(), 0.1, 1e-3);
    EXPECT_DOUBLE_EQ(hero.innerGlowOpacity(), 0.15);
}

TEST_F(OnboardingBlocksTest, UnderReduceMotionTheHerosGlowHoldsSteady) {
    // With reduce motion on before the hero is shown, the outer glow holds at its peak of 0.25 and
    // never pulses.
    ReduceMotion::instance().setOn(true);
    MirelHeroView hero(100);
    hero.show();
    EXPECT_TRUE(hero.glowing());
    EXPECT_FALSE(hero.isPulsing());
    EXPECT_DOUBLE_EQ(hero.outerGlowOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(hero.innerGlowOpacity(), 0.15);
}

TEST_F(OnboardingBlocksTest, ThePermissionRowShowsGrantedOrNot) {
    struct Case {
        bool granted;
        QString symbol;
        QColor symbolColor;
        QColor circle;
        QColor title;
    };
    // One case per state: not granted shows a tertiary-text xmark on a glass circle with a
    // secondary title, and granted shows a success-coloured checkmark on a 20%-opacity success
    // circle with a primary title.
    const Case cases[] = {
        {.granted = false,
         .symbol = "xmark",
         .symbolColor = Palette::textTertiary(),
         .circle = Palette::glassFill(),
         .title = Palette::textSecondary()},
        {.granted = true,
         .symbol = "checkmark",
         .symbolColor = Palette::success(),
         .circle = withOpacity(Palette::success(), 0.2),
         .title = Palette::textPrimary()},
    };
    for (const auto& c : cases) {
        PermissionStatusRow row(QStringLiteral("Camera access"), c.granted);
        EXPECT_EQ(row.symbol(), c.symbol);
        EXPECT_EQ(row.symbolColor(), c.symbolColor);
        EXPECT_EQ(row.circleColor(), c.circle);
        EXPECT_EQ(row.titleLabel().palette().color(QPalette::WindowText), c.title);
        EXPECT_EQ(row.titleLabel().text(), QStringLiteral("Camera access"));
    }
    PermissionStatusRow row(QStringLiteral("Camera access"), false);
    // setGranted changes the symbol after construction without a new row.
    row.setGranted(true);
    EXPECT_EQ(row.symbol(), QStringLiteral("checkmark"));
}

TEST_F(OnboardingBlocksTest, FlippingAModeCardWritesItsBindingAndFadesItsEdgeAndShadow) {
    bool stored = false;
    int writes = 0;
    // The binding is a getter and a setter over local variables, so the test can see each write
    // and can change the value behind the card's back.
    ModeCard card(QStringLiteral("playpause.fill"), Palette::accent(), QStringLiteral("Watch Mode"),
                  QStringLiteral("Pause supported media when you leave."),
                  {[&] { return stored; },
                   [&](bool on) {
                       stored = on;
                       ++writes;
                   }});
    card.resize(520, 80);
    card.show();
    // While the card is off, its border and shadow are fully transparent and the badge does not
    // glow.
    EXPECT_EQ(card.borderColor().alpha(), 0);
    EXPECT_EQ(card.shadowColor().alpha(), 0);
    EXPECT_FALSE(card.badge().glow());
    EXPECT_EQ(card.badge().badgeSize(), 44);
    EXPECT_EQ(card.toggle().text(), QStringLiteral("Watch Mode"));
    EXPECT_TRUE(card.toggle().isLabelHidden());
    EXPECT_EQ(card.toggle().onColor(), Palette::accent());

    // One click calls the setter exactly once, with true.
    QTest::mouseClick(&card.toggle(), Qt::LeftButton);
    EXPECT_TRUE(stored);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(card.badge().glow());
    // The edge fades over 0.2 s; the shadow follows its own spring.
    EXPECT_EQ(card.borderTransition().state(), QAbstractAnimation::Running);
    EXPECT_EQ(card.borderTransition().duration(), 200);
    EXPECT_EQ(card.shadowSpring().state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(card.shadowSpring().response(), 0.25);
    // Once the animations settle, the border is accent at 40% opacity and the shadow accent at
    // 30%.
    settleAnimations(card);
    EXPECT_EQ(card.borderColor(), withOpacity(Palette::accent(), 0.4));
    EXPECT_EQ(card.shadowColor(), withOpacity(Palette::accent(), 0.3));

    // A change made elsewhere is drawn by refresh().
    stored = false;
    card.refresh();
    EXPECT_FALSE(card.toggle().isChecked());
    settleAnimations(card);
    EXPECT_EQ(card.borderColor().alpha(), 0);
}

TEST_F(OnboardingBlocksTest, ALongHintWrapsAndTheCardGrows) {
    HintRow shortHint(QStringLiteral("gearshape.fill"),
                      QStringLiteral("Right-click the icon to access Preferences"));
    HintRow longHint(QStringLiteral("eye.slash"),
                     QStringLiteral("Icon missing? Bartender, Ice, or macOS menu bar settings can "
                                    "hide it. Set Sentrel to always show, or double-click the app "
                                    "again to open Preferences."));
    EXPECT_TRUE(longHint.textLabel().wordWrap());
    // At 520 pixels wide the long hint needs more than 20 extra pixels of height, so it wraps onto
    // at least one more line than the short hint.
    EXPECT_GT(longHint.heightForWidth(520), shortHint.heightForWidth(520) + 20);
}

}  // namespace
}  // namespace sentrel::test
