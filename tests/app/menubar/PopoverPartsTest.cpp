// The popover's own small views: the presence pill, the mode row, the camera-access banner and
// the mascot asset of the header.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QtMath>
#include <vector>

#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/ImageAssets.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/CameraAccessHelp.hpp"
#include "app/menubar/CameraPermissionBannerView.hpp"
#include "app/menubar/GlassModeRow.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/menubar/PopoverWorld.hpp"
#include "app/menubar/PresencePill.hpp"

namespace sentrel {
namespace {

// Every test starts with animations on and leaves the setting as it found it.
class PopoverPartsTest : public testing::Test {
protected:
    void SetUp() override { ReduceMotion::instance().setOn(false); }
    // ReduceMotion is a process-wide singleton, so a test that turns it on, as the reduce-motion
    // test does, would otherwise carry that setting into every later test.
    void TearDown() override { ReduceMotion::instance().setOn(false); }
};

TEST_F(PopoverPartsTest, PillTextAndColourFollowTheFirstMatchingRow) {
    const TimePoint since = VirtualScheduler::defaultStart();
    struct Case {
        bool monitoring;
        PresenceState state;
        QString text;
        QColor color;
    };
    // With monitoring off, all three presence states read "Paused" in the tertiary colour. With it
    // on, absent and triggered share "Away" in the warning colour, so only "present" reads "Here".
    const std::vector<Case> cases = {
        {false, PresenceState::present(), "Paused", Palette::textTertiary()},
        {false, PresenceState::absent(since), "Paused", Palette::textTertiary()},
        {false, PresenceState::triggered(), "Paused", Palette::textTertiary()},
        {true, PresenceState::present(), "Here", Palette::success()},
        {true, PresenceState::absent(since), "Away", Palette::warning()},
        {true, PresenceState::triggered(), "Away", Palette::warning()},
    };
    for (const Case& c : cases) {
        const auto appearance = PresencePill::appearanceFor(c.monitoring, c.state);
        EXPECT_EQ(appearance.text, c.text);
        EXPECT_EQ(appearance.color, c.color) << c.text.toStdString();
        // The flag that starts the fade is the presence alone, whatever the monitoring.
        EXPECT_EQ(appearance.isPresent, c.state.isPresent()) << c.text.toStdString();
    }
}

// Each setAppearance is compared with the one before it. A fade starts only when isPresent
// changes, not when the text or colour does.
TEST_F(PopoverPartsTest, PillFadesOnlyWhenPresenceFlipsAndNamesItselfForAccessibility) {
    const TimePoint since = VirtualScheduler::defaultStart();
    PresencePill pill;
    pill.setAppearance(PresencePill::appearanceFor(false, PresenceState::present()));
    // The first appearance has nothing to fade from, so it is drawn at once.
    EXPECT_NE(pill.transition().state(), QAbstractAnimation::Running) << "the first look is drawn";
    EXPECT_EQ(pill.accessibleName(), "Presence: Paused");
    const QSize pausedSize = pill.sizeHint();
    // The pill is one line of 12 px demi-bold text with 7 px above and 7 px below, rounded up to
    // whole pixels.
    EXPECT_EQ(pausedSize.height(),
              qCeil(2 * 7 + QFontMetricsF(systemFont(12, QFont::DemiBold)).height()));

    // Monitoring starts while someone is present: the presence did not flip, no fade.
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::present()));
    EXPECT_NE(pill.transition().state(), QAbstractAnimation::Running);
    EXPECT_EQ(pill.presentedColor(), Palette::success());
    EXPECT_EQ(pill.accessibleName(), "Presence: Here");
    // The width follows the text, so "Here" makes a narrower pill than "Paused".
    EXPECT_LT(pill.sizeHint().width(), pausedSize.width());

    // Present to absent: an ease-in-out fade of 0.25 s from green to amber.
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::absent(since)));
    ASSERT_EQ(pill.transition().state(), QAbstractAnimation::Running);
    EXPECT_EQ(pill.transition().duration(), 250);
    EXPECT_EQ(pill.transition().easingCurve(), easeInOutCurve());
    EXPECT_EQ(pill.accessibleName(), "Presence: Away");
    EXPECT_EQ(pill.presentedColor(), Palette::success()) << "the fade starts where it was";
    // Setting the time by hand steps the fade without waiting in real time. 125 ms is halfway
    // through the 250 ms run, so the colour must be strictly between green and amber.
    pill.transition().setCurrentTime(125);
    const QColor halfway = pill.presentedColor();
    EXPECT_NE(halfway, Palette::success());
    EXPECT_NE(halfway, Palette::warning());
    pill.transition().setCurrentTime(250);
    // The colours are compared as packed ARGB so that only the channel values must match, not the
    // colour spec QColor's equality also checks.
    EXPECT_EQ(pill.presentedColor().rgba(), Palette::warning().rgba());

    // Absent to triggered keeps "Away" and does not fade.
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::triggered()));
    // Triggered, like absent, is not present, so isPresent does not change and no fade starts.
    EXPECT_NE(pill.transition().state(), QAbstractAnimation::Running);
}

TEST_F(PopoverPartsTest, UnderReduceMotionThePillChangesWithinOneHundredthOfASecond) {
    ReduceMotion::instance().setOn(true);
    PresencePill pill;
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::present()));
    // The first call draws without a fade. Going from present to triggered flips isPresent from
    // true to false, which starts a transition that is still run, but at 10 ms and linear.
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::triggered()));
    ASSERT_EQ(pill.transition().state(), QAbstractAnimation::Running);
    EXPECT_EQ(pill.transition().duration(), 10);
    EXPECT_EQ(pill.transition().easingCurve().type(), QEasingCurve::Linear);
}

TEST_F(PopoverPartsTest, PillDrawsItsDotAndCapsuleInTheStateColour) {
    // A widget with a graphics effect (the dot's glow) draws only as a child.
    QWidget host;
    // The host owns the pill through its parent and deletes it. Rendering the host with
    // DrawChildren is what lets the glow effect reach the image.
    auto* pillWidget = new PresencePill(&host);
    PresencePill& pill = *pillWidget;
    pill.setAppearance(PresencePill::appearanceFor(true, PresenceState::present()));
    pill.resize(pill.sizeHint());
    host.resize(pill.size());
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    // A black background makes the capsule's translucent fill predictable. At 0.12 opacity over
    // black, each channel becomes about 0.12 times the state colour's channel; for instance, a
    // green of 200 gives 24.
    image.fill(Qt::black);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The dot's centre is the full colour; the capsule's fill is the colour at 0.12 over black.
    const QColor dot = image.pixelColor(PresencePill::kHorizontalPadding + 3, pill.height() / 2);
    EXPECT_NEAR(dot.green(), Palette::success().green(), 3);
    // A point 6 px before the trailing edge is taken to be past the text, so only the capsule fill
    // shows there.
    const QColor fill = image.pixelColor(pill.width() - 6, pill.height() / 2);
    EXPECT_NEAR(fill.green(), qRound(Palette::success().green() * 0.12), 3);
}

// The binding's getter reads the fixture's value, and its setter only records writes. A test can
// therefore change the value "elsewhere" and call refresh. The lambdas capture this, so the
// fixture must stay where it was built.
struct ModeRowFixture {
    explicit ModeRowFixture(bool initial) : value(initial) {
        row = std::make_unique<GlassModeRow>(
            QStringLiteral("shield.fill"), Palette::success(), QStringLiteral("Shield Mode"),
            QStringLiteral("Request lock. Check status."),
            GlassModeRow::Binding{[this] { return value; },
                                  [this](bool on) { writes.push_back(on); }});
        // The row is given the height its wrapped texts need at 340 px. Showing it and processing
        // events makes the layout run, so later geometry checks see real positions.
        row->resize(340, row->heightForWidth(340));
        row->show();
        QApplication::processEvents();
    }
    bool value;
    std::vector<bool> writes;
    // This member is declared last so that it is destroyed first, while the value and writes its
    // binding points at still exist.
    std::unique_ptr<GlassModeRow> row;
};

TEST_F(PopoverPartsTest, ModeRowIsACardWithBadgeTextsAndAHiddenLabelledSwitch) {
    ModeRowFixture f(false);
    GlassModeRow& row = *f.row;
    EXPECT_EQ(row.card().cornerRadius(), 16);
    EXPECT_EQ(row.card().padding(), (EdgeInsets{12, 14, 12, 14}));
    EXPECT_EQ(row.badge().badgeSize(), 40);
    EXPECT_EQ(row.badge().iconSize(), 17);
    EXPECT_EQ(row.badge().symbol(), "shield.fill");
    EXPECT_EQ(row.badge().tint(), Palette::success());
    EXPECT_EQ(row.titleLabel().text(), "Shield Mode");
    EXPECT_EQ(row.titleLabel().font().pixelSize(), 14);
    EXPECT_EQ(row.subtitleLabel().text(), "Request lock. Check status.");
    EXPECT_EQ(row.subtitleLabel().font().pixelSize(), 12);
    EXPECT_TRUE(row.toggle().isLabelHidden());
    EXPECT_EQ(row.toggle().text(), "Shield Mode");
    EXPECT_EQ(row.toggle().onColor(), Palette::success());

    // Badge, text, switch from leading to trailing; the switch at the card's trailing inset.
    const auto inCard = [&](const QWidget& w) {
        // Each child's origin is mapped into card coordinates, so positions can be checked against
        // the card's padding however deeply the child is nested.
        return QRect(w.mapTo(&row.card(), QPoint(0, 0)), w.size());
    };
    const QRect badge = inCard(row.badge());
    const QRect title = inCard(row.titleLabel());
    const QRect subtitle = inCard(row.subtitleLabel());
    const QRect toggle = inCard(row.toggle());
    EXPECT_EQ(badge.left(), 14);
    EXPECT_EQ(badge.top(), 12);
    // QRect::right() is inclusive, so right() + 1 is the first pixel after the badge. For example,
    // a badge at 14 that is 40 wide ends at 53, which puts the title at 66.
    EXPECT_EQ(title.left(), badge.right() + 1 + 12);
    EXPECT_EQ(subtitle.top(), title.bottom() + 1 + 2);
    EXPECT_EQ(toggle.right() + 1, row.card().width() - 14);
    // The spacer between the texts and the switch never shrinks below 4, plus the spacing on
    // each side of it.
    EXPECT_GE(toggle.left() - (subtitle.right() + 1), 12 + 4 + 12);
    // A height of 64 means the 40 px badge is the tallest item in the row, with 12 px of padding
    // above and below.
    EXPECT_EQ(row.card().height(), 12 + 40 + 12);
}

TEST_F(PopoverPartsTest, ModeRowFollowsItsBindingWithGlowEdgeAndShadow) {
    ModeRowFixture f(false);
    GlassModeRow& row = *f.row;
    EXPECT_FALSE(row.toggle().isChecked());
    EXPECT_FALSE(row.badge().glow());
    EXPECT_EQ(row.borderColor().alpha(), 0);
    EXPECT_EQ(row.shadowColor().alpha(), 0);

    // A click writes the binding; the row draws what the binding then says.
    QTest::mouseClick(&row.toggle(), Qt::LeftButton);
    EXPECT_EQ(f.writes, std::vector<bool>{true});
    f.value = true;
    row.refresh();
    EXPECT_TRUE(row.toggle().isChecked());
    EXPECT_TRUE(row.badge().glow());
    EXPECT_EQ(row.shadowColor(), withOpacity(Palette::success(), 0.25));
    // The shadow changes at once, while the border fades over 200 ms. Jumping to the end reads the
    // border's final colour.
    ASSERT_EQ(row.borderTransition().state(), QAbstractAnimation::Running);
    EXPECT_EQ(row.borderTransition().duration(), 200);
    EXPECT_EQ(row.borderTransition().easingCurve(), easeInOutCurve());
    row.borderTransition().setCurrentTime(200);
    EXPECT_EQ(row.borderColor(), withOpacity(Palette::success(), 0.4));

    // A change made elsewhere is drawn without writing back.
    f.value = false;
    row.refresh();
    EXPECT_FALSE(row.toggle().isChecked());
    // A refresh only reads the binding, so the external change adds no write.
    EXPECT_EQ(f.writes, std::vector<bool>{true});
    EXPECT_EQ(row.shadowColor().alpha(), 0);
    row.borderTransition().setCurrentTime(200);
    EXPECT_EQ(row.borderColor().alpha(), 0);

    // Refreshing an unchanged value starts no fade.
    row.refresh();
    EXPECT_NE(row.borderTransition().state(), QAbstractAnimation::Running);
}

TEST_F(PopoverPartsTest, BannerShowsWhatToDoAndOpensTheCameraPrivacySettingsWhereTheyExist) {
    // This privacy-settings object records every link it is asked to open instead of launching
    // anything.
    test::RecordingPrivacySettings privacy;
    CameraPermissionBannerView banner(privacy);
    banner.resize(340, banner.heightForWidth(340));
    banner.show();
    QApplication::processEvents();

    EXPECT_EQ(banner.titleLabel().text(), "Camera access denied");
    EXPECT_EQ(banner.messageLabel().text(), "Sentrel needs camera access to detect your presence.");
    EXPECT_EQ(banner.openSettingsButton().text(), "Open Settings");
    EXPECT_EQ(banner.openSettingsButton().font().pixelSize(), 12);
    EXPECT_EQ(banner.openSettingsButton().color(), Palette::warning());
    EXPECT_EQ(banner.badge().symbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(banner.badge().badgeSize(), 36);
    EXPECT_FALSE(banner.badge().glow());
    const QWidget& button = banner.openSettingsButton();
    // The button's trailing edge stays at least 16 px inside the banner's 340 px width.
    EXPECT_LE(button.mapTo(&banner, QPoint(button.width(), 0)).x(), 340 - 16);

    // "Open Settings" shows what to do, and opens the desktop's camera page where there is one.
    EXPECT_FALSE(banner.accessHelp().isVisibleTo(&banner));
    QTest::mouseClick(&banner.openSettingsButton(), Qt::LeftButton);
    EXPECT_TRUE(banner.accessHelp().isVisibleTo(&banner));
    ASSERT_EQ(privacy.opens.size(), 1u);
    // The link that was opened must be exactly the one the settings offered.
    EXPECT_EQ(privacy.opens[0], *privacy.link);

    // Without a privacy page the button still shows the command, and copies it on request.
    CameraPermissionBannerView other(privacy);
    // The second banner is built while the link still exists, and the link is cleared only before
    // the click. This shows that the link is asked for when the button is clicked, not when the
    // banner is built.
    privacy.link.reset();
    QTest::mouseClick(&other.openSettingsButton(), Qt::LeftButton);
    // The count stays at one: nothing new was opened, yet the help still appears.
    EXPECT_EQ(privacy.opens.size(), 1u);
    EXPECT_TRUE(other.accessHelp().isVisibleTo(&other));
    EXPECT_EQ(other.accessHelp().commandField().text(),
              QStringLiteral("sudo usermod -aG video \"$USER\""));
    EXPECT_TRUE(other.accessHelp().commandField().isReadOnly());
    QTest::mouseClick(&other.accessHelp().copyButton(), Qt::LeftButton);
    // The copy button puts exactly the read-only field's text on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), other.accessHelp().commandField().text());
}

TEST_F(PopoverPartsTest, TheMascotFillsItsFrameAndUnknownAssetsDrawNothing) {
    EXPECT_TRUE(hasImageAsset(u"mirel.header"));
    EXPECT_FALSE(hasImageAsset(u"mirel.unknown"));
    // An unknown name yields an empty path, so drawing it paints nothing.
    EXPECT_TRUE(imageAssetPath(u"mirel.unknown", QRectF(0, 0, 20, 20)).isEmpty());
    const QRectF frame(10, 10, 20, 20);
    const QRectF drawn = imageAssetPath(u"mirel.header", frame).boundingRect();
    EXPECT_TRUE(frame.contains(drawn));
    // Both sides exceed 14 of the frame's 20, so the mascot nearly fills its frame.
    EXPECT_GT(drawn.width(), 14);
    EXPECT_GT(drawn.height(), 14);
    // Resizable: a wide frame draws it in the centred square.
    const QRectF wide = imageAssetPath(u"mirel.header", QRectF(0, 0, 60, 20)).boundingRect();
    EXPECT_NEAR(wide.center().x(), 30, 1);
    EXPECT_LE(wide.width(), 20);
}

}  // namespace
}  // namespace sentrel
