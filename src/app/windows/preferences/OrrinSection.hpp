#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/OrrinSectionModel.hpp"
#include "core/viewmodels/PageLifetime.hpp"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace sentrel {

struct PreferencesEnvironment;
class CameraPermissionBannerView;
class PrefRow;
class SymbolImage;
class ToggleSwitch;

// The content of the face, screenshot and webhook page: the camera banner and errors, the face
// profile (enroll, the progress while enrolling, the enrolled row with its switch, re-enroll and
// clear), the screenshot switch with "View", the screen-capture access row, and the webhook
// switch, address and "Test". It draws what its model works out from the shared objects and
// redraws on the next turn after any of them changes. Main thread.
class OrrinSection : public QWidget {
    Q_OBJECT
public:
    explicit OrrinSection(PreferencesEnvironment& environment, QWidget* parent = nullptr);
    ~OrrinSection() override;

    void render();
    OrrinSectionModel& model() { return *model_; }
    bool isRedrawPending() const { return redraw_->isPending(); }

    CameraPermissionBannerView& permissionBanner() const { return *banner_; }
    QLabel& detectionErrorText() const { return *detectionError_; }
    QLabel& enrollmentErrorText() const { return *enrollmentError_; }
    PrefRow& faceRow() const { return *faceRow_; }
    QWidget& enrollingControl() const { return *enrolling_; }
    QProgressBar& progressBar() const { return *progress_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QWidget& enrolledControl() const { return *enrolled_; }
    ToggleSwitch& faceSwitch() const { return *faceSwitch_; }
    QPushButton& reEnrollButton() const { return *reEnroll_; }
    QPushButton& clearButton() const { return *clear_; }
    QPushButton& enrollButton() const { return *enroll_; }
    QLabel& profileErrorText() const { return *profileError_; }
    ToggleSwitch& screenshotSwitch() const { return *screenshotSwitch_; }
    QPushButton& viewButton() const { return *view_; }
    PrefRow& screenRecordingRow() const { return *screenRow_; }
    SymbolImage& screenCheckmark() const { return *screenCheck_; }
    QPushButton& grantAccessButton() const { return *grantAccess_; }
    ToggleSwitch& webhookSwitch() const { return *webhookSwitch_; }
    QWidget& webhookFieldRow() const { return *webhookFieldRow_; }
    QLineEdit& webhookField() const { return *webhookField_; }
    QPushButton& testButton() const { return *test_; }
    QLabel& webhookProblemText() const { return *webhookProblem_; }
    QLabel& webhookTestStatusText() const { return *webhookTestStatus_; }

    static constexpr int kProgressWidth = 54;
    static constexpr int kFaceSpacing = 8;
    static constexpr int kSmallTextSize = 11;
    static constexpr int kEnrollTextSize = 12;
    static constexpr int kScreenshotSpacing = 10;
    static constexpr int kWebhookSpacing = 6;
    static constexpr int kFieldWidth = 160;
    static constexpr int kFieldPadding = 6;
    static constexpr int kFieldRadius = 6;

protected:
    // The page appearing asks for the screen-capture access again.
    void showEvent(QShowEvent* event) override;

private:
    void buildFaceRow();
    QWidget* buildScreenshotRows();
    QWidget* buildWebhookRow();
    void connectControls();

    std::unique_ptr<PageLifetime> lifetime_;
    std::unique_ptr<PageRedraw> redraw_;
    std::unique_ptr<OrrinSectionModel> model_;
    std::vector<Subscription> changes_;

    CameraPermissionBannerView* banner_;
    QWidget* bannerGap_ = nullptr;
    QLabel* detectionError_;
    QLabel* enrollmentError_;
    PrefRow* faceRow_;
    QWidget* enrolling_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QWidget* enrolled_;
    SymbolImage* faceCheck_;
    ToggleSwitch* faceSwitch_;
    QPushButton* reEnroll_;
    QPushButton* clear_;
    QPushButton* enroll_;
    QLabel* profileError_;
    ToggleSwitch* screenshotSwitch_;
    QPushButton* view_;
    PrefRow* screenRow_;
    SymbolImage* screenCheck_;
    QPushButton* grantAccess_;
    ToggleSwitch* webhookSwitch_;
    QWidget* webhookFieldRow_;
    QLineEdit* webhookField_;
    QPushButton* test_;
    QWidget* webhookNotes_;
    QLabel* webhookProblem_;
    QLabel* webhookTestStatus_;
};

}  // namespace sentrel
