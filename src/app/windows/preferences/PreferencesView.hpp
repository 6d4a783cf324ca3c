#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "app/windows/preferences/DiagnosticReportView.hpp"
#include "core/viewmodels/PreferencesModel.hpp"
#include "core/viewmodels/PrefsSection.hpp"

class QLabel;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace sentrel {

class ActionEngine;
class AppCatalog;
class CameraPrivacySettings;
class FaceEnrollmentManager;
class PrivacyAccess;
class CameraPresenceManager;
class Clipboard;
class DesktopOpener;
class DiagnosticBuffer;
class GlobalShortcuts;
class SentrelMeshBackground;
class SettingsManager;
class SystemInfo;

// What the preferences window's content reaches. The shared objects must outlive the view.
struct PreferencesEnvironment {
    SettingsManager& settings;
    CameraPresenceManager& camera;
    ActionEngine& actions;
    DiagnosticBuffer& diagnostics;
    const SystemInfo& systemInfo;
    GlobalShortcuts& shortcuts;
    Clipboard& clipboard;
    DesktopOpener& opener;
    Executor& main;
    // The face profile, screen-capture access, installed applications and the camera privacy
    // link of the face and rules pages.
    FaceEnrollmentManager& faceProfile;
    PrivacyAccess& privacy;
    AppCatalog& catalog;
    CameraPrivacySettings& cameraPrivacy;
};

// The title of a section, as its sidebar row and page header show it.
QString sectionTitle(PrefsSection section);
// The colour of a section's sidebar icon and page header bar.
QColor tintColor(PrefsSection section);
// The page the detail pane shows for `section`, built anew each time the section is selected.
QWidget* makeSectionPage(PrefsSection section, PreferencesEnvironment& environment);

// One sidebar row: a 26-point icon tile with the section's symbol, then its title, on a glass
// background while selected. The whole row is the hit area; for accessibility it is one button
// named by the title whose value is "Selected" while selected. Selecting fades the new look in
// over 0.15 s (ease-in-out), at once under reduce motion.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRow(PrefsSection section, QWidget* parent = nullptr);

    PrefsSection section() const { return section_; }
    bool isSelectedRow() const { return selected_; }
    void setSelectedRow(bool selected);
    // The accessibility value: "Selected" while selected, else empty.
    QString accessibilityValue() const;
    // How far the row is drawn as selected, 0 to 1.
    qreal selectionAmount() const { return amount_; }
    // The width the title gets inside the row.
    int titleWidth() const;
    QFont titleFont() const;

    QSize sizeHint() const override;

    static constexpr int kIconSide = 26;
    static constexpr int kSpacing = 10;
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kTitleSize = 13;
    static constexpr int kAnimationMs = 150;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrefsSection section_;
    bool selected_ = false;
    qreal amount_ = 0;
    QVariantAnimation* animation_;
};

// The whole content of the preferences window: a 172-point sidebar listing the sections, a thin
// divider, and the detail pane: the automation caption, the report button and the selected
// section's page, with the camera's error, "Retry camera" and the last action status in a strip
// over the page's bottom edge while there is one to show. The report opens in a
// window-modal sheet. 494 by 560 points. Main thread only.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(PreferencesEnvironment environment, QWidget* parent = nullptr);
    ~PreferencesView() override;

    PreferencesModel& model() { return *model_; }
    void select(PrefsSection section);
    // Reads everything shown from the model and the shared objects and redraws now.
    void render();

    // ---- Parts, for tests ----
    SidebarRow& sidebarRow(PrefsSection section) const;
    QLabel& versionLabel() const { return *version_; }
    QLabel& captionLabel() const { return *caption_; }
    QLabel& detectionErrorLabel() const { return *detectionError_; }
    QPushButton& retryButton() const { return *retry_; }
    QLabel& lastActionStatusLabel() const { return *status_; }
    QPushButton& reportButton() const { return *reportButton_; }
    QWidget* page() const { return page_; }
    DiagnosticReportView* reportSheet() const { return sheet_; }
    // The detail pane's items, top to bottom, with the shown ones only.
    QList<QWidget*> visibleDetailItems() const;

    static constexpr int kWidth = 494;
    static constexpr int kHeight = 560;
    static constexpr int kSidebarWidth = 172;

private:
    QWidget* makeSidebar();
    QWidget* makeDetail();
    void showPage();
    void showReportSheet();

    PreferencesEnvironment env_;
    std::unique_ptr<PreferencesModel> model_;
    SentrelMeshBackground* background_ = nullptr;
    std::array<SidebarRow*, kAllPrefsSections.size()> rows_{};
    QLabel* version_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QWidget* detailPane_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* detectionError_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* reportButton_ = nullptr;
    QWidget* page_ = nullptr;
    PrefsSection pageSection_ = PrefsSection::general;
    QPointer<DiagnosticReportView> sheet_;
};

}  // namespace sentrel
