/*
 * Builds the General preferences page from four stacked parts: launch at login, active hours with
 * two hour pickers, the departure Shortcut with its name field, and an informational note. Each
 * control writes straight to a SettingsManager property from a signal that only user action emits
 * (clicked, activated, textEdited), while render reads every value back from the settings and sets
 * the controls. Because the writes come from user signals and render uses setters that emit none
 * of them, render never echoes its own updates back into the store. render is handed to the
 * SettingsPageModel as its callback, and it dereferences every control pointer, so the card
 * builders must all run before it.
 */
#include "app/windows/preferences/GeneralSection.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/design/GlassCard.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "app/wording/LinuxWording.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/viewmodels/PrefsSection.hpp"

namespace sentrel {

namespace {

// Lists hours 0 through 23 with each hour as the item's data, so a picked entry is read through
// its data rather than its position.
QComboBox* makeHourPicker(const QString& label) {
    auto* picker = new QComboBox;
    picker->setAccessibleName(label);
    picker->setFixedWidth(GeneralSection::kPickerWidth);
    picker->setFont(systemFont(13));
    for (int hour = 0; hour < 24; ++hour)
        picker->addItem(QString::fromStdString(hourLabel(hour)), hour);
    return picker;
}

// Sets the index only when it differs, so a render that changes nothing does not touch the combo
// box.
void showHour(QComboBox& picker, int storedHour) {
    // A stored hour outside the day selects nothing.
    const int index = hourPickerIndex(storedHour).value_or(-1);
    if (picker.currentIndex() != index)
        picker.setCurrentIndex(index);
}

// A fixed-height blank widget of kPrefGap, placed between cards.
QWidget* gap() {
    auto* space = new QWidget;
    space->setFixedHeight(kPrefGap);
    return space;
}

}  // namespace

GeneralSection::GeneralSection(PreferencesEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    // The model holds the settings and the main environment and calls render through the captured
    // `this`; it is stored before any card exists.
    model_ = std::make_unique<SettingsPageModel>(environment.settings, environment.main,
                                                 [this] { render(); });
    SettingsManager& settings = environment.settings;
    auto* column = prefColumn();
    setLayout(column);

    // Launch at login.
    column->addWidget(launchAtLoginCard(settings));
    column->addWidget(gap());

    // Active hours.
    column->addWidget(activeHoursCard(settings));
    column->addWidget(gap());

    // The Shortcut run on departure.
    column->addWidget(departureShortcutCard(settings));
    column->addWidget(gap());

    // When detection runs.
    column->addWidget(detectionNote());

    // The single initial render, after all four builders have set the pointers it reads.
    render();
}

QWidget* GeneralSection::launchAtLoginCard(SettingsManager& settings) {
    launchAtLogin_ = makePrefSwitch(tr("Launch at login"));
    connect(launchAtLogin_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.launchAtLogin = on; });
    return makePrefCard(
        new PrefRow(tr("Launch at login"), tr("Start Sentrel when you log in."), launchAtLogin_));
}

QWidget* GeneralSection::activeHoursCard(SettingsManager& settings) {
    activeHours_ = makePrefSwitch(tr("Active hours"));
    connect(activeHours_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.activeHoursEnabled = on; });
    start_ = makeHourPicker(tr("Active hours start"));
    end_ = makeHourPicker(tr("Active hours end"));
    connect(start_, &QComboBox::activated, this, [&settings, this](int index) {
        // The stored value is the item's data, the hour itself, not the index the signal carries.
        settings.activeHoursStart = start_->itemData(index).toInt();
    });
    connect(end_, &QComboBox::activated, this, [&settings, this](int index) {
        settings.activeHoursEnd = end_->itemData(index).toInt();
    });
    // The two hour rows are grouped in one widget so render can hide both when active hours are
    // off.
    hoursRows_ = new QWidget;
    auto* hours = prefColumn();
    hoursRows_->setLayout(hours);
    hours->addWidget(new PrefRow(tr("From"), std::nullopt, start_));
    hours->addWidget(new PrefRow(tr("Until"), std::nullopt, end_));
    auto* hoursCard = prefColumn();
    hoursCard->addWidget(new PrefRow(tr("Active hours"),
                                     tr("Only detect presence during these hours."), activeHours_));
    hoursCard->addWidget(hoursRows_);
    return makePrefCard(hoursCard);
}

QWidget* GeneralSection::departureShortcutCard(SettingsManager& settings) {
    dnd_ = makePrefSwitch(tr("Run Shortcut on departure"));
    connect(dnd_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.dndShortcutEnabled = on; });
    // The name block is shown or hidden as a whole by render, following whether the Shortcut
    // switch is on.
    nameBlock_ = new QWidget;
    auto* nameColumn = new QVBoxLayout(nameBlock_);
    nameColumn->setContentsMargins(0, 12, 0, 12);
    nameColumn->setSpacing(8);
    nameColumn->addWidget(makeText(tr("Shortcut name"), 13, QFont::Medium, Palette::textPrimary()));
    auto* detail = makeText(tr("The exact name of the Shortcut to run when you step away."), 12,
                            QFont::Normal, Palette::textSecondary());
    detail->setWordWrap(true);
    nameColumn->addWidget(detail);
    name_ = new QLineEdit;
    name_->setPlaceholderText(QString::fromStdString(app::linuxWording("e.g. Away Focus")));
    name_->setAccessibleName(tr("Shortcut name"));
    name_->setFont(systemFont(12));
    name_->setFrame(false);
    // The field's colours and border are set by style sheet, independent of the window palette.
    name_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #16152A; border: 1px solid rgba(255, 255, 255, 31);"
                       " border-radius: 6px; padding: 7px; color: white; }"));
    // Stored as typed, on every edit: no trimming, no confirmation.
    connect(name_, &QLineEdit::textEdited, this,
            [&settings](const QString& text) { settings.dndShortcutName = text.toStdString(); });
    nameColumn->addWidget(name_);
    auto* dndCard = prefColumn();
    dndCard->addWidget(new PrefRow(
        tr("Do Not Disturb"),
        QString::fromStdString(
            app::linuxWording("Run a Shortcut when you leave, e.g. one that turns on a Focus.")),
        dnd_));
    dndCard->addWidget(nameBlock_);
    return makePrefCard(dndCard);
}

QWidget* GeneralSection::detectionNote() {
    auto* note = new QHBoxLayout;
    note->setSpacing(10);
    auto* info =
        new SymbolImage(QStringLiteral("info.circle"), 13, QFont::Normal, Palette::accent());
    // A one-point top margin and a stretch below pin the info symbol to the top, level with the
    // note's first line however many lines it wraps to.
    auto* infoBox = new QVBoxLayout;
    infoBox->setContentsMargins(0, 1, 0, 0);
    infoBox->addWidget(info);
    infoBox->addStretch(1);
    note->addLayout(infoBox);
    auto* noteText = makeText(
        QString::fromStdString(app::linuxWording(
            "macOS shows a privacy indicator when the camera is in use. Active hours and camera "
            "availability affect when detection runs.")),
        12, QFont::Normal, Palette::textSecondary());
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1, Qt::AlignTop);
    return new GlassCard(16, EdgeInsets{14, 16, 14, 16}, note);
}

GeneralSection::~GeneralSection() = default;

// Reads each setting and sets the matching control; the hour rows and the name block follow their
// switches' stored state.
void GeneralSection::render() {
    const SettingsManager& settings = model_->settings();
    showSwitchState(*launchAtLogin_, settings.launchAtLogin.get());
    showSwitchState(*activeHours_, settings.activeHoursEnabled.get());
    hoursRows_->setVisible(settings.activeHoursEnabled.get());
    showHour(*start_, settings.activeHoursStart.get());
    showHour(*end_, settings.activeHoursEnd.get());
    showSwitchState(*dnd_, settings.dndShortcutEnabled.get());
    nameBlock_->setVisible(settings.dndShortcutEnabled.get());
    const QString name = QString::fromStdString(settings.dndShortcutName.get());
    // setText would move the cursor to the end and clear undo history, so it is skipped while the
    // field already shows the stored name, as it does after each keystroke written by textEdited.
    if (name_->text() != name)
        name_->setText(name);
}

}  // namespace sentrel
