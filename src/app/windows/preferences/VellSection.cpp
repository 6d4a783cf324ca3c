/*
 * Builds the grace period and shortcut page as a column holding one card of rows, then keeps its
 * widgets in step with the settings through render. The switch and the segmented control write
 * straight into SettingsManager. The model is handed a callback that re-renders, and the
 * recorder's changed and messageCleared signals re-render too. Each render reads the settings
 * again: the duration row shows only while grace is on, and the message row only while the
 * recorder leaves its label visible.
 */
#include "app/windows/preferences/VellSection.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "app/windows/preferences/ShortcutRecorder.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

VellSection::VellSection(PreferencesEnvironment& environment, QWidget* parent) : QWidget(parent) {
    model_ = std::make_unique<SettingsPageModel>(environment.settings, environment.main,
                                                 [this] { render(); });
    SettingsManager& settings = environment.settings;
    auto* column = prefColumn();
    setLayout(column);

    grace_ = makePrefSwitch(tr("Grace period"));
    // The lambda holds the SettingsManager by reference for as long as the connection lives, so
    // the settings must outlive this widget.
    connect(grace_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.gracePeriodEnabled = on; });
    duration_ = new GlassSegmentedControl(
        {{tr("5s"), QVariant(5)}, {tr("10s"), QVariant(10)}, {tr("20s"), QVariant(20)}},
        QVariant(settings.gracePeriodDuration.get()), Palette::accent());
    duration_->setAccessibleName(tr("Grace period duration"));
    duration_->setFixedWidth(kDurationWidth);
    connect(duration_, &GlassSegmentedControl::activated, this,
            [&settings](const QVariant& value) { settings.gracePeriodDuration = value.toInt(); });
    recorder_ = new ShortcutRecorder(environment.shortcuts, kToggleDetectionShortcut);

    auto* card = prefColumn();
    card->addWidget(
        new PrefRow(tr("Grace period"), tr("Ignore brief absences before triggering."), grace_));
    durationRow_ = new PrefRow(tr("Grace duration"), std::nullopt, duration_);
    card->addWidget(durationRow_);
    auto* shortcutRow =
        new PrefRow(tr("Custom shortcut"), tr("Toggle presence detection on/off."), recorder_);
    card->addWidget(shortcutRow);
    // What recording achieved, under the row.
    messageRow_ = new QWidget;
    auto* messageBox = new QVBoxLayout(messageRow_);
    messageBox->setContentsMargins(0, 10, 0, 12);
    // The recorder's label moves into this row's layout. Render hides the whole row while the
    // label is hidden, so the 10 and 12 pixel margins leave no empty gap.
    messageBox->addWidget(&recorder_->messageLabel());
    card->addWidget(messageRow_);
    connect(recorder_, &ShortcutRecorder::changed, this, [this] { render(); });
    connect(recorder_, &ShortcutRecorder::messageCleared, this, [this] { render(); });
    column->addWidget(makePrefCard(card));
    // The first render makes the widgets match the stored settings before anything is clicked.
    render();
}

VellSection::~VellSection() = default;

void VellSection::render() {
    const SettingsManager& settings = model_->settings();
    showSwitchState(*grace_, settings.gracePeriodEnabled.get());
    durationRow_->setVisible(settings.gracePeriodEnabled.get());
    duration_->setSelection(QVariant(settings.gracePeriodDuration.get()));
    recorder_->render();
    // Must run after recorder_->render(), which decides whether the label is hidden for this
    // state.
    messageRow_->setVisible(!recorder_->messageLabel().isHidden());
}

}  // namespace sentrel
