#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "core/settings/AppRuleMode.hpp"
#include "core/viewmodels/AppRulesModel.hpp"

class QComboBox;
class QLabel;

namespace sentrel {

class ApplicationIconView;
class SymbolButton;

// One rule of the rules editor: the application's icon, its name over the mode menu, and the
// remove button. The name is shown as plain text, in the accessibility names too; a name longer
// than its line ends in "…" and shows whole in its tooltip.
class AppRuleRow : public QWidget {
    Q_OBJECT
public:
    // `onChange` gets a mode when the user picks one, and no mode for the remove button.
    AppRuleRow(const AppRuleRowModel& row, std::function<void(std::optional<AppRuleMode>)> onChange,
               QWidget* parent = nullptr);

    const std::string& bundleID() const { return bundleID_; }
    ApplicationIconView& icon() const { return *icon_; }
    QLabel& nameLabel() const { return *name_; }
    QComboBox& modePicker() const { return *mode_; }
    SymbolButton& removeButton() const { return *remove_; }

    static constexpr int kSpacing = 12;
    static constexpr int kIconSide = 28;
    static constexpr int kIconSymbolSize = 20;
    static constexpr int kNameSize = 14;
    static constexpr int kPickerWidth = 120;
    // Between the name's line and the mode menu's.
    static constexpr int kLineSpacing = 6;
    static constexpr int kSideMargin = 14;
    static constexpr int kVerticalMargin = 10;
    // The row's fill, through colorFromHex.
    static constexpr const char* kFill = "2A2940";

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string bundleID_;
    std::function<void(std::optional<AppRuleMode>)> onChange_;
    ApplicationIconView* icon_;
    QLabel* name_;
    QComboBox* mode_;
    SymbolButton* remove_;
};

}  // namespace sentrel
