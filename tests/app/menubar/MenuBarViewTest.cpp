// The popover content against the real shared objects: what it shows for each presence, camera
// and mode state, what its controls write to the settings store, and its buttons reaching the
// camera manager, the action engine, the preferences and the desktop's privacy settings.
// Renderings of several states are saved as popover-*.png in the working directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>

#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/CameraPermissionBannerView.hpp"
#include "app/menubar/GlassModeRow.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/menubar/PopoverWorld.hpp"
#include "app/menubar/PresencePill.hpp"
#include "app/wording/LinuxWording.hpp"

namespace sentrel {
namespace {

using test::PopoverWorld;
using Section = MenuBarView::Section;

// Each test starts and ends with reduced motion off on the shared ReduceMotion instance, so a test
// that turns it on cannot leak into the next one. This matters because the pill's fade lasts 250
// ms normally and 10 ms under reduced motion.
class MenuBarViewTest : public testing::Test {
protected:
    void SetUp() override { ReduceMotion::instance().setOn(false); }
    void TearDown() override { ReduceMotion::instance().setOn(false); }
};

// Paints the widget and its children into an image of the widget's size, filled with transparent
// pixels first. Anything the view does not paint, such as the corners outside its rounded shape,
// therefore keeps alpha 0.
QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Runs every running fade and slide to its end, so a rendering shows the settled state.
void settleAnimations(QWidget& widget) {
    // Only running, non-looping animations are jumped to their end. An endlessly looping one
    // reports a total duration of -1, so it has no end to jump to and is left running.
    for (QVariantAnimation* animation : widget.findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() == 1)
            animation->setCurrentTime(animation->totalDuration());
    }
}

// Settles the animations first so the saved PNG shows the end state rather than a frame mid-fade.
// A failed save fails the test and reports the path it tried.
void saveArtefact(QWidget& widget, const QString& name) {
    settleAnimations(widget);
    const QString path = QDir::current().filePath("popover-" + name + ".png");
    EXPECT_TRUE(render(widget).save(path)) << path.toStdString();
}

// Walks the sections in enum order and uses isHidden rather than isVisible. The answer then
// reflects only what the view chose to hide, even before the view itself is shown.
std::vector<Section> visibleSections(const MenuBarView& view) {
    std::vector<Section> shown;
    for (int i = 0; i < MenuBarView::kSectionCount; ++i) {
        const auto section = static_cast<Section>(i);
        if (!view.section(section).isHidden())
            shown.push_back(section);
    }
    return shown;
}

// The shown sections sit one below the other without gaps (the column has no spacing) and fill
// the popover's height exactly.
void expectStackedColumn(const MenuBarView& view) {
    // y is where the next shown section must begin. It starts at the popover's top edge, and
    // hidden sections leave no gap because they are skipped.
    int y = 0;
    for (const Section section : visibleSections(view)) {
        const QRect geometry = view.section(section).geometry();
        EXPECT_EQ(geometry.top(), y) << "section " << static_cast<int>(section);
        EXPECT_EQ(geometry.width(), MenuBarView::kWidth) << "section " << static_cast<int>(section);
        // QRect::bottom() is top + height - 1, so the next section's top is bottom + 1. For
        // example, a section at 0 with height 29 ends at row 28, and the next must start at 29.
        y = geometry.bottom() + 1;
    }
    // After the loop, y is the summed height of the shown sections, and both the actual height and
    // the size hint must equal it exactly.
    EXPECT_EQ(view.height(), y);
    EXPECT_EQ(view.sizeHint(), QSize(MenuBarView::kWidth, y));
}

// Returns the index of the one selected timer option, or -1 if none is selected. If two are
// selected, the expectation fails and the later index is returned.
int selectedSegment(const MenuBarView& view) {
    int selected = -1;
    for (int i = 0; i < view.timerControl().options().size(); ++i) {
        if (view.timerControl().isSelected(i)) {
            EXPECT_EQ(selected, -1) << "two segments selected";
            selected = i;
        }
    }
    return selected;
}

// Returns nothing when the label's section is hidden. This lets a case tell "not on screen" apart
// from "on screen with some text".
std::optional<QString> shownText(const MenuBarView& view, Section section, const QLabel& label) {
    if (view.section(section).isHidden())
        return std::nullopt;
    return label.text();
}

// Converts using the view's explicit length, so a string_view that is not null-terminated still
// converts exactly.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text of the system as the popover shows it on Linux.
QString worded(std::string_view text) {
    // Expectations go through the same Linux rewording as the view. The tests therefore compare
    // against what is displayed, not against the source text.
    return QString::fromStdString(app::linuxWording(text));
}

// ---- What is shown ----

TEST_F(MenuBarViewTest, FixedTextsAndControlsOfThePopover) {
    PopoverWorld w;
    w.show();
    MenuBarView& view = *w.view;
    // The popover has a fixed width of 380; the margin checks below are measured against it.
    EXPECT_EQ(view.width(), 380);
    EXPECT_FALSE(view.background().isAnimated());
    EXPECT_EQ(view.monitoringSwitch().text(), "Monitoring enabled");
    EXPECT_FALSE(view.monitoringSwitch().isLabelHidden());
    EXPECT_EQ(view.watchRow().icon(), "playpause.fill");
    EXPECT_EQ(view.watchRow().tint(), Palette::accent());
    EXPECT_EQ(view.watchRow().title(), "Watch Mode");
    EXPECT_EQ(view.watchRow().subtitle(), "Pause media in the front app.");
    EXPECT_EQ(view.shieldRow().icon(), "shield.fill");
    EXPECT_EQ(view.shieldRow().tint(), Palette::success());
    EXPECT_EQ(view.shieldRow().title(), "Shield Mode");
    EXPECT_EQ(view.shieldRow().subtitle(), "Request lock. Check status.");
    EXPECT_EQ(view.permissionsButton().text(), "Set up action permissions");
    EXPECT_EQ(view.permissionsButton().toolTip(),
              worded("Checks Automation and action setup without locking or playing media."));
    EXPECT_EQ(view.retryButton().text(), "Retry camera");
    EXPECT_EQ(view.timerControl().accentColor(), Palette::warning());
    QStringList labels;
    for (const auto& option : view.timerControl().options())
        labels << option.label + "=" + option.value.toString();
    // Each option is listed as label=value. The Custom choice carries -1 rather than a number of
    // seconds, and indices 0 to 3 map to 5, 15, 30 and Custom.
    EXPECT_EQ(labels, (QStringList{"5 sec=5", "15 sec=15", "30 sec=30", "Custom=-1"}));
    EXPECT_EQ(view.customField().placeholderText(), "60");
    EXPECT_EQ(view.customField().width(), 72);
    EXPECT_EQ(view.preferencesRow().accessibleName(), "Preferences");
    // An immediately invoked lambda collects the text of every label in the view. The loop below
    // then only asks whether each expected wording appears somewhere, not where.
    const QStringList texts = [&] {
        QStringList all;
        for (const QLabel* label : view.findChildren<QLabel*>())
            all << label->text();
        return all;
    }();
    for (const char* text : {"Sentrel", "Smart presence for your Mac.", "Sensitivity Timer",
                             "How long before action triggers.", "seconds (10–300)", "Preferences",
                             "Customize Sentrel to your liking."}) {
        EXPECT_TRUE(texts.contains(worded(text))) << text;
    }
    // The custom seconds field in the card, the card and its neighbours within the side margins.
    for (const Section section : {Section::timerCard, Section::preferencesRow, Section::modes}) {
        const QWidget& item = view.section(section);
        ASSERT_NE(item.layout(), nullptr);
        EXPECT_EQ(item.layout()->contentsMargins().left(), 20);
        EXPECT_EQ(item.layout()->contentsMargins().right(), 20);
    }
}

// The defaults describe an untouched world: pill only as set, no banner, no status texts, no retry
// button, monitoring switch on, both modes off and segment 1 (15 sec) selected. The custom row is
// hidden and the field is not checked. Each case overrides only what its arrangement changes.
struct StateCase {
    const char* name;
    std::function<void(PopoverWorld&)> arrange;
    QString pill;
    QColor pillColor;
    bool banner = false;
    std::optional<QString> cameraStatus = std::nullopt;
    std::optional<QString> detectionError = std::nullopt;
    bool retry = false;
    std::optional<QString> lastActionStatus = std::nullopt;
    bool monitoringSwitch = true;
    bool watch = false;
    bool shield = false;
    int segment = 1;  // index of the selected timer option, -1 for none
    bool customRow = false;
    std::optional<QString> customField = std::nullopt;
};

TEST_F(MenuBarViewTest, TextsAndControlsShownForEachPresenceCameraAndModeState) {
    // A fixed start time from the virtual scheduler, so the absent state has a deterministic
    // timestamp.
    const TimePoint since = VirtualScheduler::defaultStart();
    const QString lastStatus =
        QStringLiteral("Sentrel Lock shortcut found. Test Shield once while you're at your Mac.");
    // The expected status is the worded form, because the view rewords the engine's text before
    // showing it.
    const QString lastStatusShown = worded(lastStatus.toStdString());
    // The camera status is the manager's prefix constant followed by a device name. It is shown
    // as-is, without rewording.
    const QString cameraName = q(CameraPresenceManager::kCameraStatusPrefix) + "Built-in Camera";
    const std::vector<StateCase> cases = {
        {.name = "paused",
         .arrange = [](PopoverWorld&) {},
         .pill = "Paused",
         .pillColor = Palette::textTertiary()},
        {.name = "here",
         .arrange =
             [&](PopoverWorld& w) {
                 // The pill follows the manager's monitoring flag; with it on and presence
                 // untouched, the pill reads Here in the success colour.
                 w.manager->isMonitoring = true;
                 w.manager->cameraStatus = cameraName.toStdString();
                 w.settings().watchModeEnabled = true;
             },
         .pill = "Here",
         .pillColor = Palette::success(),
         .cameraStatus = cameraName,
         .watch = true},
        {.name = "away",
         .arrange =
             [&](PopoverWorld& w) {
                 w.manager->isMonitoring = true;
                 // An absent presence reads Away in the warning colour. A stored preset of 30
                 // selects segment 2.
                 w.manager->presenceState = PresenceState::absent(since);
                 w.manager->cameraStatus = cameraName.toStdString();
                 w.settings().shieldModeEnabled = true;
                 w.settings().sensitivityTimerPreset = 30;
             },
         .pill = "Away",
         .pillColor = Palette::warning(),
         .cameraStatus = cameraName,
         .shield = true,
         .segment = 2},
        {.name = "departed",
         .arrange =
             [&](PopoverWorld& w) {
                 w.manager->isMonitoring = true;
                 // A triggered presence also reads Away while monitoring is on. The preset 5
                 // selects segment 0, and the engine's last status appears in its worded form.
                 w.manager->presenceState = PresenceState::triggered();
                 w.manager->cameraStatus = cameraName.toStdString();
                 w.engine.engine->lastActionStatus = lastStatus.toStdString();
                 w.settings().watchModeEnabled = true;
                 w.settings().shieldModeEnabled = true;
                 w.settings().sensitivityTimerPreset = 5;
             },
         .pill = "Away",
         .pillColor = Palette::warning(),
         .cameraStatus = cameraName,
         .lastActionStatus = lastStatusShown,
         .watch = true,
         .shield = true,
         .segment = 0},
        {.name = "departed-monitoring-off",
         .arrange =
             [](PopoverWorld& w) {
                 // Triggered but not monitoring reads Paused, because monitoring is checked before
                 // presence. Detection switched off in the settings also leaves the monitoring
                 // switch unchecked.
                 w.manager->presenceState = PresenceState::triggered();
                 w.settings().detectionEnabled = false;
             },
         .pill = "Paused",
         .pillColor = Palette::textTertiary(),
         .monitoringSwitch = false},
        {.name = "camera-denied",
         .arrange =
             [](PopoverWorld& w) {
                 // Denied access shows the banner together with the worded denial text as the
                 // detection error.
                 w.manager->cameraPermissionDenied = true;
                 w.manager->detectionError =
                     std::string(CameraPresenceManager::kCameraAccessDeniedText);
             },
         .pill = "Paused",
         .pillColor = Palette::textTertiary(),
         .banner = true,
         .detectionError = worded(CameraPresenceManager::kCameraAccessDeniedText)},
        {.name = "camera-retrying",
         .arrange =
             [](PopoverWorld& w) {
                 // The retrying error is an interruption reason plus the retrying suffix. It is
                 // expected verbatim, with no retry button yet.
                 w.manager->detectionError =
                     std::string(CameraPresenceManager::kReasonInterrupted) +
                     std::string(CameraPresenceManager::kRetryingSuffix);
             },
         .pill = "Paused",
         .pillColor = Palette::textTertiary(),
         .detectionError = q(CameraPresenceManager::kReasonInterrupted) +
                           q(CameraPresenceManager::kRetryingSuffix)},
        {.name = "retries-exhausted",
         .arrange =
             [&](PopoverWorld& w) {
                 // Only when the retries are exhausted does the retry button section appear.
                 w.manager->retriesExhausted = true;
                 w.manager->detectionError =
                     std::string(CameraPresenceManager::kRetriesExhaustedText);
                 w.engine.engine->lastActionStatus = lastStatus.toStdString();
             },
         .pill = "Paused",
         .pillColor = Palette::textTertiary(),
         .detectionError = q(CameraPresenceManager::kRetriesExhaustedText),
         .retry = true,
         .lastActionStatus = lastStatusShown},
        {.name = "custom-timer",
         .arrange =
             [](PopoverWorld& w) {
                 w.manager->isMonitoring = true;
                 // With the custom timer on, segment 3 is selected and the custom row shows the
                 // default custom value of 60.
                 w.settings().useCustomTimer = true;
             },
         .pill = "Here",
         .pillColor = Palette::success(),
         .segment = 3,
         .customRow = true,
         .customField = "60"},
        {.name = "preset-outside-the-options",
         .arrange = [](PopoverWorld& w) { w.settings().sensitivityTimerPreset = 20; },
         .pill = "Paused",
         .pillColor = Palette::textTertiary(),
         .segment = -1},
    };

    // Each case gets a fresh world and is arranged only after the view is shown. The view must
    // therefore pick up changes through its updates, which the pump delivers, rather than read
    // them at construction.
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverWorld w;
        w.show();
        c.arrange(w);
        w.pump();
        MenuBarView& view = *w.view;

        EXPECT_EQ(view.presencePill().appearance().text, c.pill);
        EXPECT_EQ(view.presencePill().appearance().color, c.pillColor);
        EXPECT_EQ(!view.section(Section::permissionBanner).isHidden(), c.banner);
        EXPECT_EQ(shownText(view, Section::cameraStatus, view.cameraStatusText()), c.cameraStatus);
        EXPECT_EQ(shownText(view, Section::detectionError, view.detectionErrorText()),
                  c.detectionError);
        EXPECT_EQ(!view.section(Section::retryCamera).isHidden(), c.retry);
        EXPECT_EQ(shownText(view, Section::lastActionStatus, view.lastActionStatusText()),
                  c.lastActionStatus);
        EXPECT_EQ(view.monitoringSwitch().isChecked(), c.monitoringSwitch);
        EXPECT_EQ(view.watchRow().toggle().isChecked(), c.watch);
        EXPECT_EQ(view.shieldRow().toggle().isChecked(), c.shield);
        EXPECT_EQ(selectedSegment(view), c.segment);
        EXPECT_EQ(!view.customRow().isHidden(), c.customRow);
        if (c.customField) {
            EXPECT_EQ(view.customField().text(), *c.customField);
        }
        // Every state must also keep the column gap-free and exactly as tall as its shown
        // sections.
        expectStackedColumn(view);
        saveArtefact(view, c.name);
    }
}

TEST_F(MenuBarViewTest, TheBannerSitsBetweenTheFirstDividerAndTheMonitoringSwitch) {
    PopoverWorld w;
    w.show();
    // The height is measured before the banner exists, so the growth can be checked against the
    // banner section alone.
    const int heightWithout = w.view->height();
    w.manager->cameraPermissionDenied = true;
    w.pump();
    EXPECT_EQ(visibleSections(*w.view),
              (std::vector<Section>{Section::header, Section::topDivider, Section::permissionBanner,
                                    Section::monitoringSwitch, Section::modes,
                                    Section::permissionsButton, Section::statusDivider,
                                    Section::timerCard, Section::preferencesDivider,
                                    Section::preferencesRow, Section::bottomDivider}));
    const QWidget& banner = w.view->section(Section::permissionBanner);
    // The banner's section is the banner widget's height plus 14 points of spacing.
    EXPECT_EQ(banner.height(), w.view->permissionBanner().height() + 14);
    // Inserting the banner grows the popover by exactly that section's height; no other section
    // changes size.
    EXPECT_EQ(w.view->height(), heightWithout + banner.height());
    expectStackedColumn(*w.view);

    // Clearing the denial hides the same banner section again and restores the earlier height.
    w.manager->cameraPermissionDenied = false;
    w.pump();
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(w.view->height(), heightWithout);
}

TEST_F(MenuBarViewTest, WithoutStatusTextsTheTimerCardFollowsTheSecondDivider) {
    PopoverWorld w;
    w.show();
    MenuBarView& view = *w.view;
    EXPECT_EQ(visibleSections(view),
              (std::vector<Section>{
                  Section::header, Section::topDivider, Section::monitoringSwitch, Section::modes,
                  Section::permissionsButton, Section::statusDivider, Section::timerCard,
                  Section::preferencesDivider, Section::preferencesRow, Section::bottomDivider}));
    // With the status texts hidden, the timer card starts on the row right after the status
    // divider.
    EXPECT_EQ(view.section(Section::timerCard).y(),
              view.section(Section::statusDivider).geometry().bottom() + 1);
    // The divider's 14 points above and below, its line between them.
    EXPECT_EQ(view.section(Section::statusDivider).height(), 14 + 1 + 14);
    // The header's 20 points on top; the last divider's 14 points below close the popover.
    // (The badge and the texts are centred on each other; the taller one starts at the top.)
    const HeaderBadge* badge = view.findChild<HeaderBadge*>();
    ASSERT_NE(badge, nullptr);
    // The header badge is 40 by 40 and starts at the 20-point left margin.
    EXPECT_EQ(badge->size(), QSize(40, 40));
    EXPECT_EQ(badge->mapTo(&view, QPoint(0, 0)).x(), 20);
    const QLabel* title = nullptr;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == "Sentrel")
            title = label;
    }
    ASSERT_NE(title, nullptr);
    // The badge and title are vertically centred on each other. Whichever is taller starts at the
    // 20-point top margin, so the smaller of their two tops is 20.
    EXPECT_EQ(
        std::min(badge->mapTo(&view, QPoint(0, 0)).y(), title->mapTo(&view, QPoint(0, 0)).y()), 20);
    // The pill's right edge sits 20 points in from the popover's right edge, at x = 360.
    EXPECT_EQ(view.presencePill().mapTo(&view, QPoint(view.presencePill().width(), 0)).x(),
              380 - 20);
    // Nothing follows the bottom divider: its last row is the popover's last row.
    EXPECT_EQ(view.section(Section::bottomDivider).geometry().bottom() + 1, view.height());
    saveArtefact(view, "default");
}

TEST_F(MenuBarViewTest, ALongDetectionErrorWrapsWithinTheSideMarginsWithoutBeingCut) {
    PopoverWorld w;
    w.show();
    // Three parts are joined so the error is certain to need more than one line at the label's
    // width.
    const std::string longError = std::string(CameraPresenceManager::kReasonConnectionChanged) +
                                  std::string(CameraPresenceManager::kRetryingSuffix) +
                                  " And a second sentence that makes it run onto further lines.";
    w.manager->detectionError = longError;
    w.pump();
    const QLabel& error = w.view->detectionErrorText();
    EXPECT_EQ(error.text().toStdString(), longError);
    // The section spans the full popover width, while the label inside it is inset by the side
    // margin on both sides.
    EXPECT_EQ(w.view->section(Section::detectionError).width(), 380);
    // The side margins of the texts around it, not the popover's edges.
    EXPECT_EQ(error.width(), 380 - 2 * MenuBarView::kSideMargin);
    // At least two lines tall, and at least as tall as the wrapped text needs at its actual width,
    // so no line is cut off.
    EXPECT_GE(error.height(), 2 * error.fontMetrics().lineSpacing());
    EXPECT_GE(error.height(), error.heightForWidth(error.width()));
    expectStackedColumn(*w.view);
}

// Every section, and every text in it, at least as tall as its content needs at its width.
void expectNothingSquashed(const MenuBarView& view) {
    // Sections whose height depends on width are checked against their height for their current
    // width. The others are checked against their minimum size hint.
    for (int i = 0; i < MenuBarView::kSectionCount; ++i) {
        const QWidget& section = view.section(static_cast<Section>(i));
        if (section.isHidden())
            continue;
        const int needed = section.hasHeightForWidth() ? section.heightForWidth(section.width())
                                                       : section.minimumSizeHint().height();
        EXPECT_GE(section.height(), needed) << "section " << i << " is squashed";
    }
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        // Only visible word-wrapping labels are checked, because non-wrapping labels may be
        // narrower than their text by design.
        if (!label->isVisibleTo(&view) || !label->wordWrap())
            continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << "\"" << label->text().toStdString() << "\" is cut";
    }
}

// A status text that grows while nothing else changes: the popover is measured once the layout
// has taken the new text, so no row comes out smaller than it needs.
TEST_F(MenuBarViewTest, ALongerStatusTextNeverMakesARowSmallerThanItNeeds) {
    // Hosted as in the popover's window: a window whose layout follows the view's fixed size.
    QWidget host;
    // With zero margins and a fixed-size constraint, the host window takes the view's size hint
    // exactly. This is how the popover's window follows the view's size.
    auto* hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSizeConstraint(QLayout::SetFixedSize);
    PopoverWorld w;
    hostLayout->addWidget(w.view.get());
    host.show();
    w.pump();
    const std::string longer =
        "Screen lock requested, but the session did not report it locked. Check that a screen "
        "locker runs, then try again; the media stays paused until you come back.";
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps run in order on the same world, so each change adds to the ones before it. For
    // example, the camera status grows while the long action status is still shown.
    const Step steps[] = {
        {"a short status", [&] { w.engine.engine->lastActionStatus = std::string("Paused."); }},
        {"the status grows", [&] { w.engine.engine->lastActionStatus = longer; }},
        {"it grows again", [&] { w.engine.engine->lastActionStatus = longer + " " + longer; }},
        {"a camera status", [&] { w.manager->cameraStatus = std::string("Camera: Sim"); }},
        {"the camera status grows", [&] { w.manager->cameraStatus = "Camera: " + longer; }},
        {"an error grows in place",
         [&] {
             // The error first appears short and is laid out. It is then replaced by the long
             // text, so the already visible label must grow in place rather than appear long from
             // the start.
             w.manager->detectionError = std::string("Camera unavailable.");
             w.pump();
             w.manager->detectionError = longer;
         }},
    };
    // After every step, no section or wrapping label may be shorter than it needs, and the column
    // must still stack without gaps.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        w.pump();
        expectNothingSquashed(*w.view);
        expectStackedColumn(*w.view);
    }
    saveArtefact(*w.view, "long-status");
}

// The header keeps its height whatever the pill says, so the popover does not jump on every
// presence change.
TEST_F(MenuBarViewTest, TheHeaderKeepsItsHeightForEveryPresenceWord) {
    PopoverWorld w;
    w.show();
    struct State {
        const char* word;
        bool monitoring;
        PresenceState presence;
    };
    // Paused appears twice, once with present and once with triggered presence. Each word and each
    // presence change is covered, while the header height must stay the same.
    const State states[] = {
        {"Paused", false, PresenceState::present()},
        {"Here", true, PresenceState::present()},
        {"Away", true, PresenceState::absent(w.engine.scheduler.now())},
        {"Paused", false, PresenceState::triggered()},
    };
    // The first state's header and view heights become the reference that all later states are
    // compared against.
    std::optional<int> headerHeight;
    std::optional<int> viewHeight;
    for (const auto& state : states) {
        SCOPED_TRACE(state.word);
        w.manager->isMonitoring = state.monitoring;
        w.manager->presenceState = state.presence;
        w.pump();
        // Settling the pill's fade and pumping again ensures any layout caused by the end of the
        // fade is measured too.
        settleAnimations(*w.view);
        w.pump();
        ASSERT_EQ(w.view->presencePill().appearance().text, state.word);
        const int header = w.view->section(Section::header).height();
        if (!headerHeight) {
            headerHeight = header;
            viewHeight = w.view->height();
        }
        EXPECT_EQ(header, *headerHeight);
        EXPECT_EQ(w.view->height(), *viewHeight);
        expectNothingSquashed(*w.view);
    }
}

TEST_F(MenuBarViewTest, ThePopoverIsClippedToItsRoundedShape) {
    PopoverWorld w;
    w.show();
    const QImage image = render(*w.view);
    // The top-left and bottom-right corners fall outside the rounded shape and stay fully
    // transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    // The middles of the left and top edges lie inside the shape and are fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(0, image.height() / 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 0)), 255);
    // Away from the glows, the mesh's base colour.
    const QColor base = image.pixelColor(image.width() - 2, image.height() / 3);
    EXPECT_NEAR(base.red(), Palette::background().red(), 12);
    EXPECT_NEAR(base.green(), Palette::background().green(), 12);
    EXPECT_NEAR(base.blue(), Palette::background().blue(), 16);
}

// ---- Following the shared objects ----

// A notice arrives before the new value is stored; the view reads the values on a later turn,
// so it shows the new value, not the one being replaced.
TEST_F(MenuBarViewTest, ChangesMadeElsewhereAreDrawnWithTheirNewValues) {
    PopoverWorld w;
    w.show();
    // Several values change before a single pump, so each update must read the current values
    // rather than the ones carried by its notice.
    w.settings().watchModeEnabled = true;
    w.settings().detectionEnabled = false;
    w.manager->isMonitoring = true;
    w.engine.engine->lastActionStatus = std::string("Screen locked.");
    w.pump();
    EXPECT_TRUE(w.view->watchRow().toggle().isChecked());
    // Turning watch mode on also lights the glow on the watch row's badge.
    EXPECT_TRUE(w.view->watchRow().badge().glow());
    EXPECT_FALSE(w.view->monitoringSwitch().isChecked());
    // The pill reads Here even though detection is disabled in the settings, because it follows
    // the manager's monitoring flag, not that setting.
    EXPECT_EQ(w.view->presencePill().appearance().text, "Here");
    EXPECT_EQ(w.view->lastActionStatusText().text(), "Screen locked.");

    // An empty status hides the whole status section instead of showing an empty line.
    w.engine.engine->lastActionStatus = std::nullopt;
    w.pump();
    EXPECT_TRUE(w.view->section(Section::lastActionStatus).isHidden());
}

TEST_F(MenuBarViewTest, PresencePillFollowsTheCameraAndFadesOnPresenceChanges) {
    PopoverWorld w;
    w.show();
    PresencePill& pill = w.view->presencePill();
    w.manager->isMonitoring = true;
    w.pump();
    EXPECT_EQ(pill.appearance().text, "Here");
    // Turning monitoring on changes the word to Here without starting the fade.
    EXPECT_NE(pill.transition().state(), QAbstractAnimation::Running);

    w.manager->presenceState = PresenceState::absent(w.engine.scheduler.now());
    w.pump();
    EXPECT_EQ(pill.appearance().text, "Away");
    ASSERT_EQ(pill.transition().state(), QAbstractAnimation::Running);
    // A change in presence starts the pill's fade, which lasts 250 ms while reduced motion is off.
    EXPECT_EQ(pill.transition().duration(), 250);
    // Another change redraws the popover; the fade carries on (stretched here so that time
    // cannot end it first).
    pill.transition().setDuration(600000);
    w.manager->cameraStatus = std::string("Camera: Built-in Camera");
    w.pump();
    EXPECT_EQ(pill.transition().state(), QAbstractAnimation::Running);
    EXPECT_LT(pill.transitionProgress(), 1.0);
    pill.transition().stop();

    ReduceMotion::instance().setOn(true);
    w.manager->presenceState = PresenceState::present();
    w.pump();
    EXPECT_EQ(pill.appearance().text, "Here");
    // With reduced motion on, the next presence change uses a 10 ms fade instead of 250 ms.
    EXPECT_EQ(pill.transition().duration(), 10);
}

// ---- Controls writing the settings store ----

TEST_F(MenuBarViewTest, SwitchesWriteTheSettingsStore) {
    PopoverWorld w;
    w.show();
    MenuBarView& view = *w.view;
    // Reads the raw value saved in the defaults store, which shows that a click is persisted and
    // not just reflected in the settings object.
    const auto stored = [&](const char* key) { return w.engine.defaults.object(key); };

    // A click writes the setting and the store at once, without waiting for a pump.
    QTest::mouseClick(&view.monitoringSwitch(), Qt::LeftButton);
    EXPECT_FALSE(w.settings().detectionEnabled.get());
    EXPECT_EQ(stored("detectionEnabled"), StoredValue(false));

    QTest::mouseClick(&view.watchRow().toggle(), Qt::LeftButton);
    EXPECT_TRUE(w.settings().watchModeEnabled.get());
    EXPECT_EQ(stored("watchModeEnabled"), StoredValue(true));
    // The knob slides; drawing the stored value on the next turn leaves the slide alone (held
    // here so time cannot end it).
    auto* slide = view.watchRow().toggle().findChild<QVariantAnimation*>();
    ASSERT_NE(slide, nullptr);
    ASSERT_EQ(slide->state(), QAbstractAnimation::Running);
    slide->pause();
    w.pump();
    EXPECT_EQ(slide->state(), QAbstractAnimation::Paused);
    slide->stop();

    QTest::mouseClick(&view.shieldRow().toggle(), Qt::LeftButton);
    EXPECT_TRUE(w.settings().shieldModeEnabled.get());
    EXPECT_EQ(stored("shieldModeEnabled"), StoredValue(true));

    // After the pump, the switch, both toggles and the shield badge's glow all show the values
    // that were written.
    w.pump();
    EXPECT_FALSE(view.monitoringSwitch().isChecked());
    EXPECT_TRUE(view.watchRow().toggle().isChecked());
    EXPECT_TRUE(view.shieldRow().toggle().isChecked());
    EXPECT_TRUE(view.shieldRow().badge().glow());

    // Clicking again writes the opposite values back: detection on and watch mode off.
    QTest::mouseClick(&view.monitoringSwitch(), Qt::LeftButton);
    QTest::mouseClick(&view.watchRow().toggle(), Qt::LeftButton);
    EXPECT_EQ(stored("detectionEnabled"), StoredValue(true));
    EXPECT_EQ(stored("watchModeEnabled"), StoredValue(false));
    w.pump();
    EXPECT_TRUE(view.monitoringSwitch().isChecked());
    EXPECT_FALSE(view.watchRow().toggle().isChecked());
}

TEST_F(MenuBarViewTest, TimerSegmentsSwitchBetweenPresetsAndCustomKeepingTheCustomValue) {
    PopoverWorld w;
    w.show();
    MenuBarView& view = *w.view;
    // Clicks one timer option and pumps, so the view redraws from the stored settings before the
    // checks.
    const auto tap = [&](int index) {
        QTest::mouseClick(view.timerControl().optionButton(index), Qt::LeftButton);
        w.pump();
    };
    const auto stored = [&](const char* key) { return w.engine.defaults.object(key); };

    tap(0);
    EXPECT_EQ(w.settings().sensitivityTimerPreset.get(), 5);
    EXPECT_EQ(stored("sensitivityTimerPreset"), StoredValue(std::int64_t{5}));
    EXPECT_EQ(stored("useCustomTimer"), StoredValue(false));
    EXPECT_EQ(selectedSegment(view), 0);
    EXPECT_TRUE(view.customRow().isHidden());

    // Choosing Custom sets the custom flag but keeps the stored preset of 5. The view's timer
    // selection is the Custom value -1, while segment 3 is the one highlighted.
    tap(3);
    EXPECT_TRUE(w.settings().useCustomTimer.get());
    EXPECT_EQ(w.settings().sensitivityTimerPreset.get(), 5);
    EXPECT_EQ(view.timerSelection(), -1);
    EXPECT_EQ(selectedSegment(view), 3);
    EXPECT_FALSE(view.customRow().isHidden());
    EXPECT_EQ(view.customField().text(), "60");
    EXPECT_EQ(view.customTimerText(), "60");
    expectStackedColumn(view);

    // Selecting all first means the typed 45 replaces the 60 shown, and Return submits it to the
    // store.
    view.customField().selectAll();
    QTest::keyClicks(&view.customField(), "45");
    QTest::keyClick(&view.customField(), Qt::Key_Return);
    EXPECT_EQ(w.settings().customTimerValue.get(), 45);
    EXPECT_EQ(stored("customTimerValue"), StoredValue(std::int64_t{45}));

    // Going back to a preset turns custom off and stores 15, while the custom value of 45 is kept
    // for next time.
    tap(1);
    EXPECT_FALSE(w.settings().useCustomTimer.get());
    EXPECT_EQ(w.settings().sensitivityTimerPreset.get(), 15);
    EXPECT_EQ(w.settings().customTimerValue.get(), 45);
    EXPECT_TRUE(view.customRow().isHidden());

    tap(3);
    EXPECT_EQ(view.customField().text(), "45");

    // Choosing Custom while it is chosen and the row stays on screen: what was typed and not
    // submitted gives way to the stored value, as when the row comes on screen.
    QTest::keyClicks(&view.customField(), "9");
    ASSERT_EQ(view.customField().text(), "459");
    tap(3);
    EXPECT_EQ(view.customField().text(), "45");
    EXPECT_EQ(view.customTimerText(), "45");
}

TEST_F(MenuBarViewTest, CustomSecondsAreStoredOnReturnOnlyWhenTheyAreAWholeNumberInRange) {
    struct Entry {
        QString typed;
        int stored;
    };
    // Only whole numbers from 10 to 300 are stored, and a leading + is accepted. A leading space,
    // a trailing unit, a decimal point, an empty entry, and 5, 301 or -20 all leave the default
    // 60.
    const std::vector<Entry> entries = {
        {"45", 45},  {"+45", 45}, {"5", 60}, {"301", 60}, {"-20", 60},  {" 45", 60},
        {"45s", 60}, {"4.5", 60}, {"", 60},  {"10", 10},  {"300", 300},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.typed.toStdString());
        PopoverWorld w;
        w.settings().useCustomTimer = true;
        w.show();
        CustomSecondsField& field = w.view->customField();
        ASSERT_TRUE(field.isVisible());
        ASSERT_EQ(field.text(), "60");
        // Selecting all and pressing Backspace clears the preset 60, so the field then holds
        // exactly the typed entry.
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, entry.typed);
        QTest::keyClick(&field, Qt::Key_Return);
        w.pump();
        EXPECT_EQ(w.settings().customTimerValue.get(), entry.stored);
        // Every accepted value here differs from 60, so the store holds a key exactly when an
        // entry was accepted.
        EXPECT_EQ(w.engine.defaults.object("customTimerValue").has_value(), entry.stored != 60);
        // The entry stays as typed, accepted or not, and no message appears.
        EXPECT_EQ(field.text(), entry.typed);
        EXPECT_EQ(w.view->customTimerText(), entry.typed);
    }
}

TEST_F(MenuBarViewTest, TheCustomFieldIsRefilledEachTimeItComesOnScreen) {
    PopoverWorld w;
    w.settings().customTimerValue = 90;
    w.show();
    MenuBarView& view = *w.view;
    // The field's text stays empty until the custom row is first shown, even though 90 is stored.
    EXPECT_EQ(view.customTimerText(), "") << "empty until the field is first shown";

    // Custom chosen elsewhere (the onboarding, say): the row appears with the stored value.
    w.settings().useCustomTimer = true;
    w.pump();
    ASSERT_TRUE(view.customField().isVisible());
    EXPECT_EQ(view.customField().text(), "90");

    // Typing that is not submitted is replaced when the popover opens again.
    QTest::keyClicks(&view.customField(), "7");
    EXPECT_EQ(view.customTimerText(), "907");
    // Hiding and showing the view again refills the field from the store, discarding the
    // unsubmitted 907.
    view.hide();
    w.pump();
    view.show();
    w.pump();
    EXPECT_EQ(view.customField().text(), "90");
    EXPECT_EQ(view.customTimerText(), "90");
    EXPECT_EQ(w.settings().customTimerValue.get(), 90);
}

// ---- Buttons ----

TEST_F(MenuBarViewTest, SetUpActionPermissionsRunsTheCheckAndTheStatusLineFollowsIt) {
    PopoverWorld w;
    // Each application identifier gets its own permission probe script; the runner below answers
    // every probe with "0".
    const auto probe = [](const char* id) { return ActionScripts::askPermissionProbe(id); };
    // Three applications are reported as running, so the check probes each of them.
    w.engine.workspace.running = {"com.apple.Safari", "com.apple.shortcuts.events",
                                  "com.apple.systemevents"};
    for (const char* id :
         {"com.apple.Safari", "com.apple.shortcuts.events", "com.apple.systemevents"})
        w.engine.runner.on(probe(id), test::ScriptAnswer::text("0"));
    // The lock shortcut check answers "true", and the other check answers "2". Together these lead
    // to the "shortcut found" status expected below.
    w.engine.runner.on(test::kLockShortcutCheck, test::ScriptAnswer::text("true"));
    w.engine.runner.on(test::kSafariCheck, test::ScriptAnswer::text("2"));
    w.show();

    // The click only starts the check and returns at once: one authorization has been recorded
    // before any pump.
    QTest::mouseClick(&w.view->permissionsButton(), Qt::LeftButton);
    // It returns at once: nothing has run on the automation lanes yet beyond the start.
    EXPECT_EQ(w.engine.notifier.authorizations().size(), 1u);
    w.pump();
    EXPECT_FALSE(w.view->section(Section::lastActionStatus).isHidden());
    // While the check runs, the status section shows the worded "checking" text.
    EXPECT_EQ(w.view->lastActionStatusText().text(),
              worded("Checking Automation access. Respond to any macOS prompts."));
    saveArtefact(*w.view, "checking-permissions");

    // Thirty seconds of virtual time let the queued scripts finish. The status then matches the
    // engine's final text in its worded form.
    w.advance(30.0);
    EXPECT_EQ(w.view->lastActionStatusText().text(),
              worded("Sentrel Lock shortcut found. Test Shield once while you're at your Mac."));
    EXPECT_EQ(w.view->lastActionStatusText().text(),
              worded(w.engine.engine->lastActionStatus.get().value_or("")));
    // The lock shortcut check ran exactly once for the single click.
    EXPECT_EQ(w.engine.runner.count(test::kLockShortcutCheck), 1u);
}

TEST_F(MenuBarViewTest, RetryCameraAppearsWhenRetriesRunOutAndRestartsTheCamera) {
    PopoverWorld w;  // no camera attached at all
    w.settings().watchModeEnabled = true;
    w.show();
    // Monitoring is started from a task posted to the scheduler's main lane, not called directly
    // from the test body.
    w.engine.scheduler.main().post([&w] { w.manager->startMonitoring(); });
    w.pump();
    // Without a camera, the detection error shows the no-camera text, and the retry button stays
    // hidden while automatic retries remain.
    EXPECT_EQ(w.view->detectionErrorText().text(), q(CameraPresenceManager::kNoCameraText));
    EXPECT_TRUE(w.view->section(Section::retryCamera).isHidden());

    // Six automatic retries, then none.
    w.advance(400.0);
    ASSERT_TRUE(w.manager->retriesExhausted.get());
    EXPECT_FALSE(w.view->section(Section::retryCamera).isHidden());
    EXPECT_EQ(w.view->detectionErrorText().text(), q(CameraPresenceManager::kRetriesExhaustedText));
    EXPECT_EQ(w.view->presencePill().appearance().text, "Paused");
    expectStackedColumn(*w.view);
    saveArtefact(*w.view, "camera-unavailable");

    // The click clears the exhausted flag at once; the button's section hides only after the next
    // pump.
    QTest::mouseClick(&w.view->retryButton(), Qt::LeftButton);
    EXPECT_FALSE(w.manager->retriesExhausted.get());
    w.pump();
    EXPECT_TRUE(w.view->section(Section::retryCamera).isHidden());
    // The fresh start finds no camera again and says so.
    EXPECT_EQ(w.view->detectionErrorText().text(), q(CameraPresenceManager::kNoCameraText));
}

TEST_F(MenuBarViewTest, DeniedCameraAccessShowsTheBannerWhoseButtonOpensThePrivacySettings) {
    PopoverWorld w;
    // The camera reports denied access before monitoring starts, so starting monitoring raises the
    // denied flag.
    w.camera->setAuthorizationStatus(CameraAuthorizationStatus::denied);
    w.settings().watchModeEnabled = true;
    w.show();
    w.engine.scheduler.main().post([&w] { w.manager->startMonitoring(); });
    w.pump();
    ASSERT_TRUE(w.manager->cameraPermissionDenied.get());
    EXPECT_FALSE(w.view->section(Section::permissionBanner).isHidden());
    EXPECT_EQ(w.view->detectionErrorText().text(),
              worded(CameraPresenceManager::kCameraAccessDeniedText));

    // The banner's button passes one settings link to the privacy settings, with the single
    // argument "camera".
    QTest::mouseClick(&w.view->permissionBanner().openSettingsButton(), Qt::LeftButton);
    ASSERT_EQ(w.privacy.opens.size(), 1u);
    EXPECT_EQ(w.privacy.opens[0].arguments, QStringList{"camera"});
}

TEST_F(MenuBarViewTest, ThePreferencesRowOpensThePreferencesWhenADelegateIsThere) {
    PopoverWorld w;
    w.show();
    QTest::mouseClick(&w.view->preferencesRow(), Qt::LeftButton);
    EXPECT_EQ(w.preferencesOpened, 1);

    // Without a registered delegate the row does nothing.
    test::PopoverWorld bare;
    // The bare world's view is replaced by one built with an empty delegate, so clicking the
    // preferences row has nothing to call.
    bare.view = std::make_unique<MenuBarView>(
        MenuBarEnvironment{bare.settings(), *bare.manager, *bare.engine.engine, bare.privacy, {}});
    bare.show();
    QTest::mouseClick(&bare.view->preferencesRow(), Qt::LeftButton);
    EXPECT_EQ(bare.preferencesOpened, 0);
}

}  // namespace
}  // namespace sentrel
