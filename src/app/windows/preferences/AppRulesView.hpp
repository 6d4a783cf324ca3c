#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/windows/preferences/AppPickerDialog.hpp"
#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/AppRulesModel.hpp"

class QLabel;
class QVBoxLayout;

namespace sentrel {

class AppCatalog;
class AppRuleRow;
class SettingsManager;

// What the rules editor reaches. Both outlive the preferences window.
struct AppRulesEnvironment {
    SettingsManager& settings;
    AppCatalog& catalog;
};

// The per-app rules editor: the empty state or the sorted rules, and "Add App Rule", which
// opens the application picker. Every change goes straight to the settings store; its changes
// redraw the editor on the next turn of the event loop. Main thread.
class AppRulesView : public QWidget {
    Q_OBJECT
public:
    explicit AppRulesView(AppRulesEnvironment environment, QWidget* parent = nullptr);
    ~AppRulesView() override;

    // Reads the rules and rebuilds the list now.
    void render();
    // Opens the picker (a window beside the preferences) and returns at once. The rule is added
    // when it closes with "Add Rule", also when this page is gone by then.
    void addAppRule();

    AppRulesModel& model() { return model_; }
    QWidget& emptyState() const { return *emptyState_; }
    QWidget& ruleList() const { return *list_; }
    QWidget& addButton() const { return *addButton_; }
    const std::vector<AppRuleRow*>& rows() const { return rows_; }
    // The picker while it is open.
    AppPickerDialog* picker() const { return picker_; }

    static constexpr int kAddButtonGap = 12;
    static constexpr int kEmptyMargin = 24;
    static constexpr int kEmptySpacing = 8;
    static constexpr int kListSpacing = 1;
    static constexpr qreal kListRadius = 10;
    static constexpr int kAddSpacing = 6;
    static constexpr int kAddTextSize = 14;

private:
    void scheduleRender();

    AppRulesEnvironment environment_;
    AppRulesModel model_;
    QWidget* emptyState_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* addButton_;
    std::vector<AppRuleRow*> rows_;
    QPointer<AppPickerDialog> picker_;
    bool renderPending_ = false;
    Subscription settingsChanged_;
};

}  // namespace sentrel
