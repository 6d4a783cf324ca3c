/*
 * Builds the popover content as one vertical column of section items. Each item is a margin
 * wrapper stored in sections_ under its Section, so render() can show or hide it. Controls write
 * the shared SettingsManager, CameraPresenceManager and ActionEngine directly. Their
 * objectWillChange notices call scheduleRender(), which queues one render() per burst, so values
 * are read only after they are stored. render() pulls every shown value and sets which guarded
 * sections are visible. adjustHeight() then forces the inner layouts and fixes the view's height
 * to its content at 380 points wide.
 */
#include "app/menubar/MenuBarView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassControls.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/Palette.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/CameraPermissionBannerView.hpp"
#include "app/menubar/GlassModeRow.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/menubar/PresencePill.hpp"
#include "app/wording/LinuxWording.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/settings/TimerSelection.hpp"

namespace sentrel {
namespace {

// Neither auto-default nor default, so a dialog hosting the view never presses this button on
// Return.
QPushButton* makeButton(const QString& text, int textSize) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(systemFont(textSize));
    return button;
}

// A text as a Linux user should read it.
QString worded(const QString& text) {
    // Goes through std::string because linuxWording takes and returns one.
    return QString::fromStdString(app::linuxWording(text.toStdString()));
}

// A present value is reworded and shown. An absent one hides the whole section, margins included,
// and the old text is left in place rather than cleared.
void showOptionalText(QWidget& section, FlowText& text, const std::optional<std::string>& value) {
    if (value)
        text.setFlowText(QString::fromStdString(app::linuxWording(*value)));
    section.setVisible(value.has_value());
}

}  // namespace

MenuBarView::MenuBarView(MenuBarEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    // popoverPalette adjusts the palette the widget would otherwise inherit.
    setPalette(popoverPalette(palette()));

    // At the back the resting mesh, clipped to the popover's rounded shape. Nothing in front of it
    // reaches the corners, so this clips the whole stack.
    background_ = new SentrelMeshBackground(false, this);
    background_->setGraphicsEffect(new RoundedClipEffect(kCornerRadius, background_));

    // Styles the whole popover; because of this the monitoring switch needs its own palette later.
    applyGlassControls(*this);
    // The view's own layout. addSection() casts this->layout() to QVBoxLayout, so it must exist
    // before the first section is added.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    addSection(Section::header, makeHeader(), 0, 0, 0);
    // Divider.
    addSection(Section::topDivider, new PopoverDivider, kDividerGap, kSideMargin, kDividerGap);
    // The camera-access banner.
    banner_ = new CameraPermissionBannerView(env_.cameraPrivacy);
    // Only a bottom gap; render() hides the whole item, gap included, while camera access is not
    // denied.
    addSection(Section::permissionBanner, banner_, 0, kSideMargin, kDividerGap);
    // The monitoring switch, Watch and Shield, and the permissions set-up.
    addControlSections();
    // Divider.
    addSection(Section::statusDivider, new PopoverDivider, kDividerGap, kSideMargin, kDividerGap);
    // Camera status, detection error, "Retry camera", last action status.
    cameraStatus_ = new FlowText(kCaptionTextSize, Palette::textSecondary());
    addSection(Section::cameraStatus, cameraStatus_, 0, kSideMargin, 0);
    detectionError_ = new FlowText(kCaptionTextSize, systemRed());
    // The same side margins as the texts around it: an error that runs to the popover's edges
    // reads as cut off.
    addSection(Section::detectionError, detectionError_, 0, kSideMargin, 0);
    // Centred, with no side margins. render() shows it only while the camera's retries are
    // exhausted.
    retryButton_ = makeButton(tr("Retry camera"), kControlTextSize);
    connect(retryButton_, &QPushButton::clicked, this, [this] { env_.camera.retryCamera(); });
    addSection(Section::retryCamera, retryButton_, 0, 0, 0, Qt::AlignHCenter);
    lastActionStatus_ = new FlowText(kCaptionTextSize, Palette::warning());
    // The gap below separates the status texts from the timer card. It belongs to this item, so it
    // disappears while there is no action status.
    addSection(Section::lastActionStatus, lastActionStatus_, 0, kSideMargin, kSectionGap);
    // The sensitivity timer.
    addSection(Section::timerCard, makeTimerCard(), 0, kSideMargin, 0);
    // Divider.
    addSection(Section::preferencesDivider, new PopoverDivider, kDividerGap, kSideMargin,
               kDividerGap);
    // Preferences.
    addSection(Section::preferencesRow, makePreferencesRow(), 0, kSideMargin, 0);
    // Divider.
    addSection(Section::bottomDivider, new PopoverDivider, kDividerGap, kSideMargin, kDividerGap);

    // Lowered after every section exists so the mesh stays behind them. It is not in the layout;
    // resizeEvent sizes it.
    background_->lower();
    // Only the width is fixed here; adjustHeight() fixes the height.
    setFixedWidth(kWidth);

    // Every notice funnels into scheduleRender(). The connections are kept in subscriptions_,
    // which the view owns.
    const auto redraw = [this] { scheduleRender(); };
    env_.settings.objectWillChange.connect(redraw).store(subscriptions_);
    env_.camera.objectWillChange.connect(redraw).store(subscriptions_);
    env_.camera.faceProfile().objectWillChange.connect(redraw).store(subscriptions_);
    env_.actions.objectWillChange.connect(redraw).store(subscriptions_);
    // The first render draws the starting values at once and fixes the first height.
    render();
}

void MenuBarView::addControlSections() {
    // The monitoring switch.
    monitoringSwitch_ = new ToggleSwitch(tr("Monitoring enabled"));
    monitoringSwitch_->setFont(systemFont(kControlTextSize));
    // Its own text colour: under the glass controls' style sheet a widget no rule names takes
    // the application's colours, not the popover's.
    QPalette switchColours = monitoringSwitch_->palette();
    switchColours.setColor(QPalette::WindowText, Palette::textPrimary());
    monitoringSwitch_->setPalette(switchColours);
    // clicked is emitted on user activation, not on setChecked, so render() setting the switch
    // does not write the setting back.
    connect(monitoringSwitch_, &QAbstractButton::clicked, this,
            [this](bool on) { env_.settings.detectionEnabled = on; });
    addSection(Section::monitoringSwitch, monitoringSwitch_, 0, kSideMargin, kSectionGap);
    // Watch and Shield.
    SettingsManager& settings = env_.settings;
    watchRow_ = new GlassModeRow(QStringLiteral("playpause.fill"), Palette::accent(),
                                 tr("Watch Mode"), tr("Pause media in the front app."),
                                 {[&settings] { return settings.watchModeEnabled.get(); },
                                  [&settings](bool on) { settings.watchModeEnabled = on; }});
    shieldRow_ = new GlassModeRow(QStringLiteral("shield.fill"), Palette::success(),
                                  tr("Shield Mode"), tr("Request lock. Check status."),
                                  {[&settings] { return settings.shieldModeEnabled.get(); },
                                   [&settings](bool on) { settings.shieldModeEnabled = on; }});
    auto* modes = new QWidget;
    auto* modesColumn = new QVBoxLayout(modes);
    modesColumn->setContentsMargins(0, 0, 0, 0);
    modesColumn->setSpacing(kModeSpacing);
    modesColumn->addWidget(watchRow_);
    modesColumn->addWidget(shieldRow_);
    addSection(Section::modes, modes, 0, kSideMargin, 0);
    // Permissions set-up.
    permissionsButton_ = makeButton(tr("Set up action permissions"), kControlTextSize);
    permissionsButton_->setToolTip(
        worded(tr("Checks Automation and action setup without locking or playing media.")));
    connect(permissionsButton_, &QPushButton::clicked, this, [this] { setUpActionPermissions(); });
    // A top gap sets the button off from the Shield row.
    addSection(Section::permissionsButton, permissionsButton_, kSectionGap, kSideMargin, 0,
               Qt::AlignHCenter);
}

MenuBarView::~MenuBarView() = default;

QWidget* MenuBarView::addSection(Section section, QWidget* content, int top, int sides, int bottom,
                                 Qt::Alignment alignment) {
    // The wrapper, not the content, carries the margins, so hiding it removes the content and its
    // spacing together.
    auto* item = new QWidget;
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(sides, top, sides, bottom);
    layout->setSpacing(0);
    layout->addWidget(content, 0, alignment);
    // The column has zero spacing, so every gap between sections comes from these margins.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(item);
    // The Section value indexes the array, so kSectionCount must equal the number of Section
    // values.
    sections_[static_cast<std::size_t>(section)] = item;
    return item;
}

QWidget* MenuBarView::makeHeader() {
    auto* title = makeText(tr("Sentrel"), kTitleSize, QFont::Bold, Palette::textPrimary());
    auto* tagline = makeText(worded(tr("Smart presence for your Mac.")), kTaglineSize,
                             QFont::Normal, Palette::textSecondary());
    // One line: the product line is short, and the header keeps one height.
    pill_ = new PresencePill;

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    // The header carries its own 20-point top and side margins, since its section is added with
    // none.
    row->setContentsMargins(kSideMargin, kSideMargin, kSideMargin, 0);
    row->setSpacing(kHeaderSpacing);
    row->addWidget(new HeaderBadge, 0, Qt::AlignVCenter);
    row->addWidget(textStack(title, tagline, kHeaderTextSpacing), 1, Qt::AlignVCenter);
    row->addSpacerItem(flexibleSpace(kMinimumSpacer, kHeaderSpacing));
    // The pill sits at the trailing edge of a slot as wide as its widest word, so the product
    // line beside it wraps the same way whatever the pill says, and the header keeps its height.
    auto* pillSlot = new QWidget;
    auto* slotRow = new QHBoxLayout(pillSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    slotRow->setSpacing(0);
    slotRow->addStretch(1);
    slotRow->addWidget(pill_, 0, Qt::AlignVCenter);
    pillSlot->setFixedWidth(PresencePill::widestWidth());
    row->addWidget(pillSlot, 0, Qt::AlignVCenter);
    return header;
}

QWidget* MenuBarView::makeTimerCard() {
    auto* title =
        makeText(tr("Sensitivity Timer"), kCardTitleSize, QFont::DemiBold, Palette::textPrimary());
    auto* detail = makeText(tr("How long before action triggers."), kCardTextSize, QFont::Normal,
                            Palette::textSecondary());
    detail->setWordWrap(true);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(kRowSpacing);
    heading->addWidget(new GlassIconBadge(QStringLiteral("timer"), kCardBadgeSize,
                                          kCardBadgeIconSize, Palette::warning(), false),
                       0, Qt::AlignVCenter);
    heading->addWidget(textStack(title, detail, kCardTextSpacing), 1, Qt::AlignVCenter);
    heading->addSpacerItem(flexibleSpace(kMinimumSpacer, kRowSpacing));

    QList<GlassSegmentedControl::Option> options;
    // Each preset's label is translated here; its value is what activated reports.
    for (const TimerOption& option : kTimerOptions)
        options.push_back({tr(option.label), QVariant(option.value)});
    // The starting selection comes from the settings; render() sets it again on every redraw.
    timerControl_ = new GlassSegmentedControl(
        options, QVariant(sentrel::timerSelection(env_.settings)), Palette::warning());
    connect(timerControl_, &GlassSegmentedControl::activated, this,
            [this](const QVariant& value) { setTimerSelection(value.toInt()); });

    customField_ = new CustomSecondsField;
    customField_->setPlaceholderText(tr("60"));
    // textEdited fires on typing, not on setText, so customTimerText_ holds what the user typed
    // but has not sent.
    connect(customField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { customTimerText_ = text; });
    connect(customField_, &QLineEdit::returnPressed, this, [this] { applyCustomTimerText(); });
    // Each time the field comes on screen, its text is replaced with the stored seconds.
    connect(customField_, &CustomSecondsField::cameOnScreen, this,
            [this] { fillCustomTimerText(); });
    customRow_ = new QWidget;
    auto* customLayout = new QHBoxLayout(customRow_);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(kCustomRowSpacing);
    customLayout->addWidget(customField_, 0, Qt::AlignVCenter);
    customLayout->addWidget(
        makeText(tr("seconds (10–300)"), kCardTextSize, QFont::Normal, Palette::textSecondary()), 0,
        Qt::AlignVCenter);

    auto* content = new QVBoxLayout;
    content->setSpacing(kCardSpacing);
    content->addLayout(heading);
    content->addWidget(timerControl_);
    // Centred under the control; render() hides it unless useCustomTimer is on.
    content->addWidget(customRow_, 0, Qt::AlignHCenter);
    return new GlassCard(kCardRadius, EdgeInsets{14, 16, 14, 16}, content);
}

QWidget* MenuBarView::makePreferencesRow() {
    auto* title =
        makeText(tr("Preferences"), kCardTitleSize, QFont::DemiBold, Palette::textPrimary());
    auto* detail = makeText(tr("Customize Sentrel to your liking."), kCardTextSize, QFont::Normal,
                            Palette::textSecondary());
    detail->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    row->addWidget(new GlassIconBadge(QStringLiteral("gearshape.fill"), kCardBadgeSize,
                                      kCardBadgeIconSize, Palette::accent(), false),
                   0, Qt::AlignVCenter);
    row->addWidget(textStack(title, detail, kCardTextSpacing), 1, Qt::AlignVCenter);
    row->addSpacerItem(flexibleSpace(kMinimumSpacer, kRowSpacing));
    row->addWidget(new SymbolImage(QStringLiteral("chevron.right"), kChevronSize, QFont::DemiBold,
                                   Palette::textTertiary()),
                   0, Qt::AlignVCenter);

    // The whole card is the clickable button. setText and the accessible name give it a name,
    // since all it shows is the card.
    preferencesRow_ = new CardButton(new GlassCard(kCardRadius, EdgeInsets{12, 14, 12, 14}, row));
    preferencesRow_->setText(tr("Preferences"));
    preferencesRow_->setAccessibleName(tr("Preferences"));
    connect(preferencesRow_, &QAbstractButton::clicked, this,
            [this] { openPreferencesFromPopover(); });
    return preferencesRow_;
}

QWidget& MenuBarView::section(Section section) const {
    // Returns the wrapper stored by addSection(). The constructor adds every Section, so each
    // pointer is set once construction ends.
    return *sections_[static_cast<std::size_t>(section)];
}

// ---- Redrawing ----

void MenuBarView::scheduleRender() {
    // The notice comes before the new value is stored: read everything on a later turn, once.
    if (renderPending_)
        return;
    // Cleared at the top of render(), so a notice during a render queues another one. Several
    // notices before the queued call still give a single render.
    renderPending_ = true;
    // Queued with the view as context, so Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void MenuBarView::render() {
    renderPending_ = false;
    const CameraPresenceManager& camera = env_.camera;
    const SettingsManager& settings = env_.settings;

    pill_->setAppearance(
        PresencePill::appearanceFor(camera.isMonitoring.get(), camera.presenceState.get()));
    // The banner's section is shown only while access is denied.
    section(Section::permissionBanner).setVisible(camera.cameraPermissionDenied.get());
    showSwitchState(*monitoringSwitch_, settings.detectionEnabled.get());
    // Each row rereads its own binding.
    watchRow_->refresh();
    shieldRow_->refresh();
    showOptionalText(section(Section::cameraStatus), *cameraStatus_,
                     camera.statusWithFaceProfile());
    showOptionalText(section(Section::detectionError), *detectionError_,
                     camera.detectionError.get());
    section(Section::retryCamera).setVisible(camera.retriesExhausted.get());
    showOptionalText(section(Section::lastActionStatus), *lastActionStatus_,
                     env_.actions.lastActionStatus.get());
    // Set again on each render, so the control follows timer changes made elsewhere.
    timerControl_->setSelection(QVariant(timerSelection()));
    customRow_->setVisible(settings.useCustomTimer.get());
    // Runs last, once every text and visibility is set, so the measured height includes them.
    adjustHeight();
}

void MenuBarView::adjustHeight() {
    // A text set just now has only asked its own layout to be redone (on a later turn); until
    // then the column would measure the rows at their old heights. Redo the inner layouts first,
    // the innermost before the ones around them, so the column reads the heights of the new
    // texts.
    const QList<QWidget*> inside = findChildren<QWidget*>();
    // findChildren lists a widget before its descendants, so walking it backwards activates inner
    // layouts before the layouts that hold them.
    for (auto widget = inside.crbegin(); widget != inside.crend(); ++widget) {
        if (QLayout* inner = (*widget)->layout())
            inner->activate();
    }
    // Drops the column's cached sizes taken from the inner layouts' old state.
    layout()->invalidate();
    // heightForWidth at 380 lets wrapping texts count their lines. A result of 0 or less means
    // there is no height-for-width answer, and the layout's size hint is used instead.
    const int height = heightForWidth(kWidth);
    height_ = height > 0 ? height : layout()->sizeHint().height();
    // Fixing the height is what lets a SetFixedSize host follow; sizeHint() reports the same
    // value.
    setFixedHeight(height_);
}

QSize MenuBarView::sizeHint() const {
    // Reports the fixed width and the height adjustHeight() last set.
    return {kWidth, height_};
}

void MenuBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mesh is outside the layout, so it is stretched over the whole view here.
    background_->setGeometry(rect());
}

// ---- The timer binding and the custom field ----

int MenuBarView::timerSelection() const {
    return sentrel::timerSelection(env_.settings);
}

void MenuBarView::setTimerSelection(int value) {
    // Stores first. For Custom, the field then shows the stored seconds, replacing any unsent
    // typing.
    sentrel::setTimerSelection(env_.settings, value);
    if (value == kCustomTimerSelection)
        setCustomTimerText(QString::fromStdString(sentrel::customTimerText(env_.settings)));
}

void MenuBarView::fillCustomTimerText() {
    setCustomTimerText(QString::fromStdString(sentrel::customTimerText(env_.settings)));
}

// Sends customTimerText_, which both typing and setCustomTimerText keep equal to the field's text.
void MenuBarView::applyCustomTimerText() {
    // A rejected entry stays in the field, and the stored value stays as it was.
    sentrel::applyCustomTimerText(env_.settings, customTimerText_.toStdString());
}

void MenuBarView::setCustomTimerText(const QString& text) {
    customTimerText_ = text;
    // setText is called only when the text differs, so a redundant set does not reset the cursor
    // and selection.
    if (customField_->text() != text)
        customField_->setText(text);
}

// ---- Actions ----

void MenuBarView::setUpActionPermissions() {
    // Starts its own asynchronous work and returns at once; the outcome arrives as the status.
    env_.actions.checkAutomationPermissions();
}

void MenuBarView::openPreferencesFromPopover() {
    // An empty function makes the row do nothing.
    if (env_.openPreferences)
        env_.openPreferences();
}

}  // namespace sentrel
