#pragma once

#include <QWidget>

#include <memory>

#include "core/viewmodels/SettingsPageModel.hpp"

namespace sentrel {

struct PreferencesEnvironment;
class GlassSegmentedControl;
class ShortcutRecorder;
class ToggleSwitch;

// The content of the grace period and shortcut page: the grace switch, the "5s"/"10s"/"20s"
// duration while it is on (turning it off keeps the stored duration), and the recorder of the
// global shortcut that switches detection on and off. Main thread.
class VellSection : public QWidget {
    Q_OBJECT
public:
    explicit VellSection(PreferencesEnvironment& environment, QWidget* parent = nullptr);
    ~VellSection() override;

    void render();

    ToggleSwitch& graceSwitch() const { return *grace_; }
    GlassSegmentedControl& durationControl() const { return *duration_; }
    QWidget& durationRow() const { return *durationRow_; }
    ShortcutRecorder& recorder() const { return *recorder_; }
    QWidget& messageRow() const { return *messageRow_; }
    SettingsPageModel& model() { return *model_; }

    static constexpr int kDurationWidth = 150;

private:
    std::unique_ptr<SettingsPageModel> model_;
    ToggleSwitch* grace_ = nullptr;
    GlassSegmentedControl* duration_ = nullptr;
    QWidget* durationRow_ = nullptr;
    ShortcutRecorder* recorder_ = nullptr;
    QWidget* messageRow_ = nullptr;
};

}  // namespace sentrel
