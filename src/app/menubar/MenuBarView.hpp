#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "core/runtime/Subscription.hpp"

class QLabel;
class QPushButton;

namespace sentrel {

class ActionEngine;
class CameraPermissionBannerView;
class CameraPresenceManager;
class CameraPrivacySettings;
class CardButton;
class CustomSecondsField;
class FlowText;
class GlassModeRow;
class GlassSegmentedControl;
class PresencePill;
class SentrelMeshBackground;
class SettingsManager;
class ToggleSwitch;

// What the popover content reaches. The shared objects must outlive the view.
struct MenuBarEnvironment {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    ActionEngine& actions;
    CameraPrivacySettings& cameraPrivacy;
    // Opens the preferences window through the running application delegate; an empty function
    // (no delegate registered) makes the Preferences row do nothing.
    std::function<void()> openPreferences;
};

// The content of the status item's popover: the product header with the live presence pill, the
// camera-access banner while access is denied, the monitoring switch, the Watch and Shield rows,
// the permissions set-up button, the camera's status and error texts with "Retry camera", the last
// action status, the sensitivity timer and the way into the preferences.
//
// The view keeps no data of its own apart from the text typed into the custom seconds field:
// every control writes the shared objects directly, and every change they publish redraws the
// view on the next turn of the event loop (a change is announced before the new value is stored,
// so it is never read inside the notice). 380 points wide; its height follows the content, and
// the view fixes its own size to it, so a host window whose layout has the SetFixedSize
// constraint follows. Main thread only.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarView(MenuBarEnvironment environment, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // ---- The sensitivity timer binding and the custom seconds field ----
    // -1 (Custom) while the custom timer is used, otherwise the stored preset.
    int timerSelection() const;
    // Custom switches the custom timer on and shows the stored custom seconds; a preset switches
    // it off and is stored.
    void setTimerSelection(int value);
    const QString& customTimerText() const { return customTimerText_; }
    // The custom field came on screen: it shows the stored seconds, replacing unsent typing.
    void fillCustomTimerText();
    // The custom field was submitted: a whole number from 10 to 300 is stored, anything else is
    // ignored and stays in the field.
    void applyCustomTimerText();

    // ---- Actions ----
    void setUpActionPermissions();
    void openPreferencesFromPopover();

    // Reads every shown value from the shared objects and redraws now; notices do this on the
    // next turn by themselves.
    void render();

    // ---- Parts, for the host and for tests ----
    enum class Section {
        header,
        topDivider,
        permissionBanner,
        monitoringSwitch,
        modes,
        permissionsButton,
        statusDivider,
        cameraStatus,
        detectionError,
        retryCamera,
        lastActionStatus,
        timerCard,
        preferencesDivider,
        preferencesRow,
        bottomDivider,
    };
    static constexpr int kSectionCount = 15;
    // The column's item for `section` (with its margins); hidden while its guard is off.
    QWidget& section(Section section) const;

    SentrelMeshBackground& background() const { return *background_; }
    PresencePill& presencePill() const { return *pill_; }
    CameraPermissionBannerView& permissionBanner() const { return *banner_; }
    ToggleSwitch& monitoringSwitch() const { return *monitoringSwitch_; }
    GlassModeRow& watchRow() const { return *watchRow_; }
    GlassModeRow& shieldRow() const { return *shieldRow_; }
    QPushButton& permissionsButton() const { return *permissionsButton_; }
    FlowText& cameraStatusText() const { return *cameraStatus_; }
    FlowText& detectionErrorText() const { return *detectionError_; }
    QPushButton& retryButton() const { return *retryButton_; }
    FlowText& lastActionStatusText() const { return *lastActionStatus_; }
    GlassSegmentedControl& timerControl() const { return *timerControl_; }
    QWidget& customRow() const { return *customRow_; }
    CustomSecondsField& customField() const { return *customField_; }
    CardButton& preferencesRow() const { return *preferencesRow_; }

    QSize sizeHint() const override;

    static constexpr int kWidth = 380;
    static constexpr qreal kCornerRadius = 20;
    static constexpr int kSideMargin = 20;
    static constexpr int kHeaderSpacing = 14;
    static constexpr int kHeaderTextSpacing = 2;
    static constexpr int kTitleSize = 20;
    static constexpr int kTaglineSize = 12;
    static constexpr int kDividerGap = 14;
    static constexpr int kSectionGap = 10;
    static constexpr int kModeSpacing = 8;
    static constexpr int kControlTextSize = 13;
    static constexpr qreal kCardRadius = 16;
    static constexpr int kCardSpacing = 10;
    static constexpr int kRowSpacing = 12;
    static constexpr int kCardTextSpacing = 2;
    static constexpr int kCardBadgeSize = 36;
    static constexpr int kCardBadgeIconSize = 15;
    static constexpr int kCardTitleSize = 14;
    static constexpr int kCardTextSize = 12;
    static constexpr int kCustomRowSpacing = 8;
    static constexpr int kChevronSize = 12;
    // The platform's default least length of a flexible space.
    static constexpr int kMinimumSpacer = 8;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* addSection(Section section, QWidget* content, int top, int sides, int bottom,
                        Qt::Alignment alignment = {});
    QWidget* makeHeader();
    // The monitoring switch, the Watch and Shield rows and the permissions button.
    void addControlSections();
    QWidget* makeTimerCard();
    QWidget* makePreferencesRow();
    void scheduleRender();
    void setCustomTimerText(const QString& text);
    void adjustHeight();

    MenuBarEnvironment env_;
    QString customTimerText_;
    bool renderPending_ = false;
    int height_ = 0;
    std::array<QWidget*, kSectionCount> sections_{};

    SentrelMeshBackground* background_ = nullptr;
    PresencePill* pill_ = nullptr;
    CameraPermissionBannerView* banner_ = nullptr;
    ToggleSwitch* monitoringSwitch_ = nullptr;
    GlassModeRow* watchRow_ = nullptr;
    GlassModeRow* shieldRow_ = nullptr;
    QPushButton* permissionsButton_ = nullptr;
    FlowText* cameraStatus_ = nullptr;
    FlowText* detectionError_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    FlowText* lastActionStatus_ = nullptr;
    GlassSegmentedControl* timerControl_ = nullptr;
    QWidget* customRow_ = nullptr;
    CustomSecondsField* customField_ = nullptr;
    CardButton* preferencesRow_ = nullptr;

    SubscriptionBag subscriptions_;
};

}  // namespace sentrel
