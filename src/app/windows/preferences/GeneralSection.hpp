#pragma once

#include <QWidget>

#include <memory>

#include "core/viewmodels/SettingsPageModel.hpp"

class QComboBox;
class QLineEdit;

namespace sentrel {

struct PreferencesEnvironment;
class ToggleSwitch;

// The content of the General page: launch at login, the active hours (a switch, then "From" and
// "Until" while it is on), the departure Shortcut (a switch, then its name while it is on) and a
// note on when detection runs. Every control writes the settings store at once, and the page
// redraws from the store on the next turn after any change. Turning a switch off keeps the
// stored hours and name. Main thread.
class GeneralSection : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSection(PreferencesEnvironment& environment, QWidget* parent = nullptr);
    ~GeneralSection() override;

    void render();

    ToggleSwitch& launchAtLoginSwitch() const { return *launchAtLogin_; }
    ToggleSwitch& activeHoursSwitch() const { return *activeHours_; }
    QComboBox& startPicker() const { return *start_; }
    QComboBox& endPicker() const { return *end_; }
    QWidget& hoursRows() const { return *hoursRows_; }
    ToggleSwitch& dndSwitch() const { return *dnd_; }
    QLineEdit& shortcutNameField() const { return *name_; }
    QWidget& shortcutNameBlock() const { return *nameBlock_; }
    SettingsPageModel& model() { return *model_; }

    static constexpr int kPickerWidth = 110;

private:
    QWidget* launchAtLoginCard(SettingsManager& settings);
    QWidget* activeHoursCard(SettingsManager& settings);
    QWidget* departureShortcutCard(SettingsManager& settings);
    static QWidget* detectionNote();

    std::unique_ptr<SettingsPageModel> model_;
    ToggleSwitch* launchAtLogin_ = nullptr;
    ToggleSwitch* activeHours_ = nullptr;
    QComboBox* start_ = nullptr;
    QComboBox* end_ = nullptr;
    QWidget* hoursRows_ = nullptr;
    ToggleSwitch* dnd_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* nameBlock_ = nullptr;
};

}  // namespace sentrel
