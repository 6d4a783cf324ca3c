// The glass components: the geometry that carries meaning (sizes, radii, paddings), what they
// emit, how reduce motion changes their animations, and a few colours probed where the colour is
// the behaviour. Each component is also rendered into a PNG in the working directory for review.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <memory>
#include <vector>

#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassPrimaryButton.hpp"
#include "app/design/GlassSecondaryButton.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/GlassToggleStyle.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

// Every test starts with animations on and leaves the setting as it found it.
class DesignTest : public testing::Test {
protected:
    void SetUp() override { ReduceMotion::instance().setOn(false); }
    void TearDown() override { ReduceMotion::instance().setOn(false); }
};

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Only what the widgets paint themselves: no window background of the platform's palette.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Saves a rendering for review, next to the test's other output.
void saveArtefact(QWidget& widget, const QString& name) {
    const QString path = QDir::current().filePath("design-" + name + ".png");
    EXPECT_TRUE(render(widget).save(path)) << path.toStdString();
}

// A plain, transparent host around a component: a widget with a graphics effect draws only as a
// child, as it does in every window.
struct Bench {
    explicit Bench(QWidget* component, int margin = 0) : widget(component) {
        component->setParent(&host);
        component->move(margin, margin);
        component->resize(component->size().isEmpty() ? component->sizeHint() : component->size());
        host.resize(component->width() + 2 * margin, component->height() + 2 * margin);
        host.show();
        QApplication::processEvents();
    }
    // The component's own rectangle from the rendered host.
    QImage image() { return render(host).copy(widget->geometry()); }

    QWidget host;
    QWidget* widget;
};

// A dark stage with room around the component, so shadows and glows show in the artefacts.
struct Stage {
    explicit Stage(QWidget* component, int width = 0, int margin = 24) {
        host = std::make_unique<SentrelMeshBackground>(false);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(margin, margin, margin, margin);
        layout->addWidget(component);
        if (width > 0)
            host->setFixedWidth(width);
        host->adjustSize();
        host->show();
        QApplication::processEvents();
    }
    std::unique_ptr<SentrelMeshBackground> host;
};

int channelDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// `top` at its own opacity over an opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const qreal a = top.alphaF();
    const auto mix = [a](int t, int b) {
        return static_cast<int>(std::lround(t * a + b * (1 - a)));
    };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

void finish(QVariantAnimation* animation) {
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(animation->duration());
}

void sendMouse(QWidget& widget, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

QWidget* fixedBox(int width, int height) {
    auto* box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

// --- GlassCard ----------------------------------------------------------------------------------

TEST_F(DesignTest, CardPadsItsContentAndPaintsTintedGlassBehindIt) {
    QWidget* content = fixedBox(120, 40);
    auto* card = new GlassCard(16, EdgeInsets{14, 16, 12, 18}, content);
    card->adjustSize();
    Bench bench(card);
    EXPECT_EQ(card->size(), QSize(16 + 120 + 18, 14 + 40 + 12));
    EXPECT_EQ(content->geometry(), QRect(16, 14, 120, 40));
    EXPECT_EQ(card->cornerRadius(), 16);

    const QImage image = bench.image();
    const QColor glass = over(Palette::accentTint(), over(Palette::glassFill(), Qt::black));
    EXPECT_LE(channelDistance(image.pixelColor(card->width() / 2, card->height() / 2), glass), 1);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black)) << "rounded corner";
    // The hairline lies inside the edge: the outermost pixel column carries it.
    const QColor edge = image.pixelColor(0, card->height() / 2);
    EXPECT_GT(edge.red(), glass.red());
}

TEST_F(DesignTest, CardCanAdoptALayoutAsItsContent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(fixedBox(36, 36));
    row->addWidget(fixedBox(100, 20));
    GlassCard card(12, EdgeInsets{10, 14, 10, 14}, row);
    card.adjustSize();
    EXPECT_EQ(card.size(), QSize(14 + 36 + 12 + 100 + 14, 10 + 36 + 10));
}

// --- GlassIconBadge -----------------------------------------------------------------------------

TEST_F(DesignTest, BadgeIsASquareOfItsSizeWithTheSymbolInItsTint) {
    auto* badge = new GlassIconBadge("timer", 36, 15, Palette::warning(), false);
    Bench bench(badge);
    EXPECT_EQ(badge->size(), QSize(36, 36));
    EXPECT_EQ(badge->minimumSize(), badge->maximumSize());
    EXPECT_EQ(GlassIconBadge::kCornerRadius, 12);

    const QImage image = bench.image();
    // Tile fill: the tint at 0.18 over what lies beneath, away from the symbol.
    EXPECT_LE(channelDistance(image.pixelColor(4, 18),
                              over(withOpacity(Palette::warning(), 0.18), Qt::black)),
              2);
    // The symbol is drawn in the tint itself: some pixel of the box is (nearly) the full tint.
    bool symbolDrawn = false;
    for (int y = 8; y < 28 && !symbolDrawn; ++y) {
        for (int x = 8; x < 28 && !symbolDrawn; ++x)
            symbolDrawn = channelDistance(image.pixelColor(x, y), Palette::warning()) <= 8;
    }
    EXPECT_TRUE(symbolDrawn);
}

TEST_F(DesignTest, BadgeCornerRadiusIsTwelveWhateverItsSize) {
    for (const int size : {32, 44, 72}) {
        auto* badge = new GlassIconBadge("app", size, 14, Palette::accent(), false);
        Bench bench(badge);
        const QImage image = bench.image();
        const QColor fill = over(withOpacity(Palette::accent(), 0.18), Qt::black);
        // A radius-12 corner leaves (1, 1) outside and (5, 5) inside; a radius that grew with
        // the tile (24 at size 72) would leave (5, 5) outside too.
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::black)) << size;
        EXPECT_LE(channelDistance(image.pixelColor(5, 5), fill), 2) << size;
        EXPECT_LE(channelDistance(image.pixelColor(size - 6, size - 6), fill), 2) << size;
    }
}

TEST_F(DesignTest, BadgeGlowsAroundItselfOnlyWithGlow) {
    // The glow lies outside the badge's own rectangle, so look at the stage around it.
    for (const bool glow : {false, true}) {
        auto* badge = new GlassIconBadge("camera.fill", 48, 20, Palette::accent(), glow);
        Stage stage(badge, 0, 20);
        const QImage image = render(*stage.host);
        const QPoint outside = badge->geometry().center() + QPoint(0, 24 + 4);
        const QColor background = [&] {
            SentrelMeshBackground mesh(false);
            mesh.resize(stage.host->size());
            return render(mesh).pixelColor(outside);
        }();
        const int difference = channelDistance(image.pixelColor(outside), background);
        // The glow is the shadow of the badge's drawing, so it is strongest around the symbol
        // and faint around the translucent tile.
        if (glow)
            EXPECT_GT(difference, 2) << "a glow 4 points below the badge";
        else
            EXPECT_EQ(difference, 0) << "a transparent shadow draws nothing";
        saveArtefact(*stage.host, glow ? "badge-glow" : "badge");
    }
}

TEST_F(DesignTest, BadgeGlowFollowsItsFlag) {
    GlassIconBadge badge("shield.fill", 40, 17, Palette::success(), false);
    badge.setGlow(true);
    EXPECT_TRUE(badge.glow());
    badge.setGlow(false);
    EXPECT_FALSE(badge.glow());
}

// --- GlassToggleStyle ---------------------------------------------------------------------------

TEST_F(DesignTest, ToggleStyleTintsTheSwitchWithItsOnColour) {
    ToggleSwitch toggle("Watch Mode");
    toggle.setLabelHidden(true);
    GlassToggleStyle{Palette::success()}.apply(toggle);
    EXPECT_EQ(toggle.onColor(), Palette::success());
    EXPECT_EQ(toggle.sizeHint(), QSize(ToggleSwitch::kTrackWidth, ToggleSwitch::kTrackHeight));
    toggle.resize(toggle.sizeHint());
    toggle.setChecked(true);
    const QImage on = render(toggle);
    // The track shows the on colour beside the knob.
    EXPECT_LE(channelDistance(on.pixelColor(6, 11), Palette::success()), 2);
    toggle.setChecked(false);
    const QImage off = render(toggle);
    EXPECT_GT(channelDistance(off.pixelColor(30, 11), Palette::success()), 100);
}

TEST_F(DesignTest, ToggleKeepsItsLabelForAccessibilityWhenHidden) {
    ToggleSwitch toggle("Run Shortcut on departure");
    const int withLabel = toggle.sizeHint().width();
    toggle.setLabelHidden(true);
    EXPECT_LT(toggle.sizeHint().width(), withLabel);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Run Shortcut on departure");
    EXPECT_TRUE(accessible->state().checkable);
}

TEST_F(DesignTest, ToggleClickFlipsItsBindingAndSlidesTheKnobUnlessReduceMotion) {
    for (const bool reduce : {false, true}) {
        ReduceMotion::instance().setOn(reduce);
        ToggleSwitch toggle("Monitoring enabled");
        std::vector<bool> clicked;
        QObject::connect(&toggle, &QAbstractButton::clicked,
                         [&](bool checked) { clicked.push_back(checked); });
        toggle.click();
        toggle.click();
        toggle.click();
        EXPECT_EQ(clicked, (std::vector<bool>{true, false, true}));
        EXPECT_TRUE(toggle.isChecked());
        if (reduce) {
            EXPECT_EQ(toggle.knobPosition(), 1) << "at once under reduce motion";
        } else {
            EXPECT_LT(toggle.knobPosition(), 1) << "still sliding";
            finish(toggle.findChild<QVariantAnimation*>());
            EXPECT_EQ(toggle.knobPosition(), 1);
        }
    }
}

TEST_F(DesignTest, ToggleStateSetByCodeIsDrawnAtOnceWithoutClicking) {
    ToggleSwitch toggle;
    int clicks = 0;
    QObject::connect(&toggle, &QAbstractButton::clicked, [&] { ++clicks; });
    toggle.setChecked(true);
    EXPECT_EQ(toggle.knobPosition(), 1);
    toggle.setChecked(false);
    EXPECT_EQ(toggle.knobPosition(), 0);
    EXPECT_EQ(clicks, 0);
}

// --- GlassSegmentedControl ----------------------------------------------------------------------

QList<GlassSegmentedControl::Option> timerOptions() {
    return {{"5 sec", 5}, {"15 sec", 15}, {"30 sec", 30}};
}

TEST_F(DesignTest, SegmentsShareTheRowEquallyInsideA38PointTrack) {
    GlassSegmentedControl control(timerOptions(), 15, Palette::warning());
    control.resize(306, control.sizeHint().height());
    control.show();
    EXPECT_EQ(control.height(), 38);
    EXPECT_EQ(control.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // 3 points of margin around the row, 3 between options: (300 - 6) / 3 = 98 each.
    EXPECT_EQ(control.optionRect(0), QRectF(3, 3, 98, 32));
    EXPECT_EQ(control.optionRect(1), QRectF(104, 3, 98, 32));
    EXPECT_EQ(control.optionRect(2), QRectF(205, 3, 98, 32));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QRectF(control.optionButton(i)->geometry()), control.optionRect(i)) << i;
    EXPECT_EQ(control.optionButton(1)->text(), "15 sec");
}

TEST_F(DesignTest, TappingAnOptionEmitsItsValueAlsoWhenAlreadySelected) {
    GlassSegmentedControl control(timerOptions(), 15, Palette::warning());
    std::vector<int> written;
    QObject::connect(&control, &GlassSegmentedControl::activated,
                     [&](const QVariant& value) { written.push_back(value.toInt()); });
    control.optionButton(2)->click();
    EXPECT_EQ(control.selection().toInt(), 30);
    control.optionButton(2)->click();
    control.select(0);
    EXPECT_EQ(written, (std::vector<int>{30, 30, 5}));
    EXPECT_TRUE(control.isSelected(0));
    EXPECT_FALSE(control.isSelected(2));
}

TEST_F(DesignTest, TapMovesThePillAlongASpringOrAtOnceUnderReduceMotion) {
    for (const bool reduce : {false, true}) {
        ReduceMotion::instance().setOn(reduce);
        GlassSegmentedControl control(timerOptions(), 15, Palette::warning());
        control.resize(306, 38);
        EXPECT_EQ(control.selectionAmount(1), 1);
        control.optionButton(0)->click();
        if (reduce) {
            EXPECT_EQ(control.selectionAmount(0), 1);
            EXPECT_EQ(control.selectionAmount(1), 0);
        } else {
            auto* spring = control.findChild<SpringAnimation*>();
            ASSERT_NE(spring, nullptr);
            EXPECT_EQ(spring->state(), QAbstractAnimation::Running);
            EXPECT_DOUBLE_EQ(spring->response(), 0.2);
            EXPECT_DOUBLE_EQ(spring->dampingFraction(), 0.8);
            spring->setCurrentTime(spring->duration() / 4);
            EXPECT_GT(control.selectionAmount(0), 0);
            EXPECT_LT(control.selectionAmount(1), 1);
            finish(spring);
            EXPECT_EQ(control.selectionAmount(0), 1);
            EXPECT_EQ(control.selectionAmount(1), 0);
        }
    }
}

TEST_F(DesignTest, SelectionMadeElsewhereIsDrawnAtOnceAndEmitsNothing) {
    GlassSegmentedControl control(timerOptions(), 15, Palette::warning());
    int written = 0;
    QObject::connect(&control, &GlassSegmentedControl::activated, [&] { ++written; });
    control.setSelection(30);
    EXPECT_EQ(control.selectionAmount(2), 1);
    EXPECT_EQ(control.selectionAmount(1), 0);
    EXPECT_EQ(written, 0);

    // The caller redrawing with the value just tapped must not cut the spring short.
    control.select(0);
    control.setSelection(5);
    EXPECT_EQ(control.findChild<SpringAnimation*>()->state(), QAbstractAnimation::Running);
}

TEST_F(DesignTest, ValueThatNoOptionHasShowsNoPillAndSecondaryLabels) {
    auto* control = new GlassSegmentedControl(timerOptions(), 20, Palette::warning());
    Stage stage(control, 360);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(control->isSelected(i));
        EXPECT_EQ(control->selectionAmount(i), 0);
    }
    const QImage none = render(*stage.host);
    control->setSelection(5);
    const QImage first = render(*stage.host);
    // Just inside the first option's face, clear of its label.
    const QPoint probe =
        control->mapTo(stage.host.get(), control->optionRect(0).toRect().topLeft() + QPoint(5, 16));
    const QColor pill = first.pixelColor(probe);
    EXPECT_LE(
        channelDistance(pill, over(withOpacity(Palette::warning(), 0.8), none.pixelColor(probe))),
        20)
        << "the pill is the accent at 0.8 (its own shadow shows faintly through it)";
    EXPECT_GT(channelDistance(pill, none.pixelColor(probe)), 100);
    saveArtefact(*stage.host, "segmented-control");
}

TEST_F(DesignTest, SegmentedControlWithoutOptionsDrawsOnlyItsTrack) {
    auto* control = new GlassSegmentedControl({}, 15, Palette::warning());
    control->resize(200, 38);
    Bench bench(control);
    EXPECT_EQ(control->height(), 38);
    EXPECT_EQ(control->optionButton(0), nullptr);
    EXPECT_TRUE(control->findChildren<GlassSegmentButton*>().isEmpty());
    const QImage image = bench.image();
    EXPECT_LE(channelDistance(image.pixelColor(100, 19), over(Palette::glassFill(), Qt::black)), 1);
}

TEST_F(DesignTest, SelectedSegmentIsASelectedItemForAccessibility) {
    GlassSegmentedControl control(timerOptions(), 15, Palette::warning());
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(control.optionButton(i));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), timerOptions().at(i).label);
        EXPECT_EQ(bool(accessible->state().selected), i == 1) << i;
    }
}

// --- GlassPrimaryButton -------------------------------------------------------------------------

qreal labelLineHeight(int size) {
    return QFontMetricsF(systemFont(size, QFont::DemiBold)).height();
}

TEST_F(DesignTest, PrimaryButtonHasSideMarginsOnlyWhenNotFullWidth) {
    GlassPrimaryButton plain("Continue", std::nullopt, Palette::accent(), false, {});
    GlassPrimaryButton withIcon("Continue", QString("arrow.right"), Palette::accent(), false, {});
    const QSize natural = plain.sizeHint();
    const qreal labelWidth =
        QFontMetricsF(systemFont(15, QFont::DemiBold)).horizontalAdvance("Continue");
    EXPECT_EQ(natural.width(), static_cast<int>(std::ceil(labelWidth)) + 2 * 24);
    EXPECT_EQ(
        natural.height(),
        static_cast<int>(std::ceil(std::max(labelLineHeight(15), symbolBoxSide(14)))) + 2 * 13);
    // The icon adds itself and the 8-point gap; without it there is no leading gap.
    EXPECT_NEAR(withIcon.sizeHint().width() - natural.width(), symbolBoxSide(14) + 8, 1);
    EXPECT_EQ(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST_F(DesignTest, FullWidthPrimaryButtonFillsTheWidthOfItsContainer) {
    auto* button =
        new GlassPrimaryButton("Get Started", QString("arrow.right"), Palette::accent(), true, {});
    GlassPrimaryButton natural("Get Started", QString("arrow.right"), Palette::accent(), false, {});
    EXPECT_EQ(button->sizeHint().width(), natural.sizeHint().width() - 2 * 24);
    Stage stage(button, 400, 32);
    EXPECT_EQ(button->width(), 400 - 2 * 32);
    saveArtefact(*stage.host, "primary-button");
}

TEST_F(DesignTest, PrimaryButtonCallsItsActionOnActivation) {
    int calls = 0;
    GlassPrimaryButton button("Continue", std::nullopt, Palette::success(), false,
                              [&] { ++calls; });
    button.resize(button.sizeHint());
    button.show();
    button.click();
    sendMouse(button, QEvent::MouseButtonPress, QPoint(10, 10));
    sendMouse(button, QEvent::MouseButtonRelease, QPoint(10, 10));
    EXPECT_EQ(calls, 2);
    // A press that ends outside the button does not activate it.
    sendMouse(button, QEvent::MouseButtonPress, QPoint(10, 10));
    sendMouse(button, QEvent::MouseMove, QPoint(500, 10));
    sendMouse(button, QEvent::MouseButtonRelease, QPoint(500, 10));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(button.isPressed()) << "released outside, still the end of the press";
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Continue");
}

TEST_F(DesignTest, PressingShrinksTheShadowAndScalesOnlyWithoutReduceMotion) {
    for (const bool reduce : {false, true}) {
        ReduceMotion::instance().setOn(reduce);
        GlassPrimaryButton button("Continue", std::nullopt, Palette::accent(), false, {});
        button.resize(button.sizeHint());
        button.show();
        EXPECT_FALSE(button.isPressed());
        EXPECT_EQ(button.presentedShadowOpacity(), 0.5);
        EXPECT_EQ(button.presentedShadowRadius(), 12);

        sendMouse(button, QEvent::MouseButtonPress, QPoint(5, 5));
        EXPECT_TRUE(button.isPressed());
        // The press follows its spring under reduce motion too.
        auto* spring = button.findChild<SpringAnimation*>();
        ASSERT_NE(spring, nullptr);
        EXPECT_EQ(spring->state(), QAbstractAnimation::Running);
        EXPECT_DOUBLE_EQ(spring->response(), 0.2);
        EXPECT_DOUBLE_EQ(spring->dampingFraction(), 0.7);
        finish(spring);
        EXPECT_EQ(button.presentedShadowOpacity(), 0.25);
        EXPECT_EQ(button.presentedShadowRadius(), 6);
        EXPECT_EQ(button.presentedScale(), reduce ? 1.0 : 0.97);

        sendMouse(button, QEvent::MouseButtonRelease, QPoint(5, 5));
        EXPECT_FALSE(button.isPressed());
        finish(button.findChild<SpringAnimation*>());
        EXPECT_EQ(button.presentedScale(), 1);
        EXPECT_EQ(button.presentedShadowOpacity(), 0.5);
    }
}

// --- GlassSecondaryButton -----------------------------------------------------------------------

TEST_F(DesignTest, SecondaryButtonMarginsAndActivation) {
    int calls = 0;
    GlassSecondaryButton button("Skip for Now", false, [&] { ++calls; });
    const QFontMetricsF metrics(systemFont(14, QFont::Medium));
    EXPECT_EQ(button.sizeHint(),
              QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance("Skip for Now"))) + 40,
                    static_cast<int>(std::ceil(metrics.height())) + 20));
    GlassSecondaryButton full("Skip for Now", true, {});
    EXPECT_EQ(full.sizeHint().width(), button.sizeHint().width() - 40);
    EXPECT_EQ(full.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    button.click();
    EXPECT_EQ(calls, 1);

    button.resize(button.sizeHint());
    const QImage image = render(button);
    const QColor glass = over(Palette::glassFill(), Qt::black);
    EXPECT_LE(channelDistance(image.pixelColor(8, button.height() / 2), glass), 1);
}

// --- SentrelMeshBackground ----------------------------------------------------------------------

void expectGlows(const SentrelMeshBackground& mesh, qreal topOpacity, qreal topRadius,
                 qreal bottomOpacity, qreal bottomRadius) {
    EXPECT_NEAR(mesh.topLeadingGlow().opacity, topOpacity, 1e-9);
    EXPECT_NEAR(mesh.topLeadingGlow().radius, topRadius, 1e-9);
    EXPECT_NEAR(mesh.bottomTrailingGlow().opacity, bottomOpacity, 1e-9);
    EXPECT_NEAR(mesh.bottomTrailingGlow().radius, bottomRadius, 1e-9);
}

TEST_F(DesignTest, StillBackgroundStaysAtRest) {
    SentrelMeshBackground mesh(false);
    mesh.resize(380, 500);
    mesh.show();
    QApplication::processEvents();
    EXPECT_FALSE(mesh.breathe());
    expectGlows(mesh, 0.18, 260, 0.11, 200);
    EXPECT_EQ(mesh.findChild<QVariantAnimation*>()->state(), QAbstractAnimation::Stopped);

    const QImage image = render(mesh);
    // The corners carry the glows at their full resting opacity; the far middle only the base.
    EXPECT_LE(
        channelDistance(image.pixelColor(0, 0),
                        over(withOpacity(colorFromHex(u"8B5CF6"), 0.18), Palette::background())),
        2);
    EXPECT_LE(
        channelDistance(image.pixelColor(379, 499),
                        over(withOpacity(colorFromHex(u"4F46E5"), 0.11), Palette::background())),
        2);
    EXPECT_LE(channelDistance(image.pixelColor(379, 0), Palette::background()), 1);
    saveArtefact(mesh, "mesh-background");
}

TEST_F(DesignTest, AnimatedBackgroundBreathesFourSecondsEachWayWhileShown) {
    SentrelMeshBackground mesh(true);
    mesh.resize(520, 600);
    EXPECT_FALSE(mesh.breathe());
    mesh.show();
    EXPECT_TRUE(mesh.breathe());
    auto* breathing = mesh.findChild<QVariantAnimation*>();
    ASSERT_NE(breathing, nullptr);
    EXPECT_EQ(breathing->state(), QAbstractAnimation::Running);
    EXPECT_EQ(breathing->loopCount(), -1) << "forever";
    expectGlows(mesh, 0.18, 260, 0.11, 200);

    breathing->setCurrentTime(2000);
    EXPECT_NEAR(mesh.breathLevel(), 0.5, 1e-3) << "ease-in-out is halfway at half time";
    breathing->setCurrentTime(1000);
    EXPECT_LT(mesh.breathLevel(), 0.25) << "eases in";
    breathing->setCurrentTime(4000);
    expectGlows(mesh, 0.3, 320, 0.2, 260);
    breathing->setCurrentTime(6000);
    EXPECT_NEAR(mesh.breathLevel(), 0.5, 1e-3);
    breathing->setCurrentTime(8000 + 4000);
    expectGlows(mesh, 0.3, 320, 0.2, 260);
    saveArtefact(mesh, "mesh-background-breath");

    mesh.hide();
    EXPECT_FALSE(mesh.breathe());
    EXPECT_EQ(breathing->state(), QAbstractAnimation::Stopped);
    expectGlows(mesh, 0.18, 260, 0.11, 200);
    // Each showing starts again from rest.
    mesh.show();
    EXPECT_TRUE(mesh.breathe());
    EXPECT_EQ(breathing->currentTime(), 0);
    expectGlows(mesh, 0.18, 260, 0.11, 200);
}

// --- Reduce motion and symbols ------------------------------------------------------------------

// Runs first in its own process (one test per process under CTest, and again with the variable
// set): animations are on unless SENTREL_REDUCE_MOTION is "1".
TEST(ReduceMotionStartTest, IsOffUnlessTheEnvironmentAsksForIt) {
    EXPECT_EQ(ReduceMotion::instance().isOn(), qgetenv("SENTREL_REDUCE_MOTION") == "1");
}

TEST_F(DesignTest, ReduceMotionAnnouncesEachChangeOnce) {
    std::vector<bool> changes;
    QObject::connect(&ReduceMotion::instance(), &ReduceMotion::changed,
                     [&](bool on) { changes.push_back(on); });
    ReduceMotion::instance().setOn(true);
    ReduceMotion::instance().setOn(true);
    EXPECT_TRUE(reduceMotion());
    ReduceMotion::instance().setOn(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    QObject::disconnect(&ReduceMotion::instance(), &ReduceMotion::changed, nullptr, nullptr);
}

TEST_F(DesignTest, EverySymbolTheViewsNameIsDrawnInsideItsBox) {
    const std::vector<QString> names = {"playpause.fill",
                                        "shield.fill",
                                        "timer",
                                        "gearshape.fill",
                                        "chevron.right",
                                        "exclamationmark.triangle.fill",
                                        "video.fill",
                                        "arrow.right",
                                        "camera.fill",
                                        "info.circle",
                                        "checkmark",
                                        "xmark",
                                        "slider.horizontal.3",
                                        "menubar.rectangle",
                                        "eye.slash",
                                        "checkmark.circle.fill",
                                        "star.fill",
                                        "app.badge.fill",
                                        "sparkles",
                                        "app.badge",
                                        "plus.circle.fill",
                                        "minus.circle.fill",
                                        "app"};
    const qreal side = symbolBoxSide(20);
    const QRectF box(50 - side / 2, 50 - side / 2, side, side);
    for (const QString& name : names) {
        EXPECT_TRUE(hasSymbol(name)) << name.toStdString();
        const QPainterPath path = symbolPath(name, 20, QFont::DemiBold, QPointF(50, 50));
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
        EXPECT_TRUE(box.contains(path.boundingRect())) << name.toStdString();
        EXPECT_GT(path.boundingRect().width() * path.boundingRect().height(), side * side / 6)
            << name.toStdString();
    }
    EXPECT_FALSE(hasSymbol(u"no.such.symbol"));
    EXPECT_TRUE(symbolPath(u"no.such.symbol", 20, QFont::Normal, {}).isEmpty());

    // A sheet of them all, large and at a small size, for review.
    const int cell = 64;
    QImage sheet(cell * 8, cell * 3, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Palette::background());
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QPointF center(cell * (static_cast<int>(i) % 8) + cell / 2.0,
                             cell * (static_cast<int>(i) / 8) + cell / 2.0);
        drawSymbol(painter, names[i], center - QPointF(8, 8), 34, QFont::DemiBold,
                   Palette::textPrimary());
        drawSymbol(painter, names[i], center + QPointF(18, 18), 14, QFont::DemiBold,
                   Palette::accent());
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QDir::current().filePath("design-symbols.png")));
}

// --- A page of everything, for review -----------------------------------------------------------

TEST_F(DesignTest, GalleryOfEveryComponentRenders) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new GlassIconBadge("timer", 36, 15, Palette::warning(), false));
    auto* title = new QLabel("Sensitivity Timer");
    title->setFont(systemFont(14, QFont::DemiBold));
    QPalette textPalette = title->palette();
    textPalette.setColor(QPalette::WindowText, Palette::textPrimary());
    title->setPalette(textPalette);
    header->addWidget(title);
    header->addStretch();
    auto* timerColumn = new QVBoxLayout;
    timerColumn->setSpacing(10);
    timerColumn->addLayout(header);
    auto* segments = new GlassSegmentedControl(
        {{"5 sec", 5}, {"15 sec", 15}, {"30 sec", 30}, {"Custom", -1}}, 15, Palette::warning());
    timerColumn->addWidget(segments);
    column->addWidget(new GlassCard(16, EdgeInsets{14, 16, 14, 16}, timerColumn));

    for (const auto& [symbol, tint, on] : {std::tuple{"playpause.fill", Palette::accent(), true},
                                           std::tuple{"shield.fill", Palette::success(), false}}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new GlassIconBadge(symbol, 40, 17, tint, on));
        auto* name = new QLabel(on ? "Watch Mode" : "Shield Mode");
        name->setFont(systemFont(14, QFont::DemiBold));
        name->setPalette(textPalette);
        row->addWidget(name);
        row->addStretch();
        auto* toggle = new ToggleSwitch(name->text());
        toggle->setLabelHidden(true);
        GlassToggleStyle{tint}.apply(*toggle);
        toggle->setChecked(on);
        row->addWidget(toggle);
        column->addWidget(new GlassCard(16, EdgeInsets{12, 14, 12, 14}, row));
    }
    auto* icons = new QHBoxLayout;
    for (const char* symbol : {"gearshape.fill", "camera.fill", "exclamationmark.triangle.fill",
                               "slider.horizontal.3", "sparkles", "app.badge.fill"}) {
        icons->addWidget(new GlassIconBadge(symbol, 36, 15, Palette::accent(), false));
    }
    column->addLayout(icons);
    column->addWidget(
        new GlassPrimaryButton("Get Started", QString("arrow.right"), Palette::accent(), true, {}));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        new GlassPrimaryButton("Continue", std::nullopt, Palette::success(), false, {}));
    buttons->addWidget(new GlassSecondaryButton("Skip for Now", false, {}));
    column->addLayout(buttons);

    Stage stage(page, 380, 20);
    EXPECT_GT(stage.host->height(), 300);
    saveArtefact(*stage.host, "gallery");
}

}  // namespace
}  // namespace sentrel
