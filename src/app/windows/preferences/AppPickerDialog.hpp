#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/AppCatalog.hpp"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace sentrel {

// The application picker of the rules editor: the installed applications with their icons,
// a filter, and "Add Rule". A window of its own beside the preferences, never modal to them.
class AppPickerDialog : public QDialog {
    Q_OBJECT
public:
    AppPickerDialog(const std::vector<CatalogApplication>& applications, QWidget* parent = nullptr);

    // The chosen application's entry id; none while nothing is chosen.
    std::optional<std::string> selectedEntry() const;
    // Chooses the application with this entry id, when it is listed.
    bool select(const std::string& entryId);

    QListWidget& list() const { return *list_; }
    QLineEdit& filter() const { return *filter_; }
    QPushButton& addButton() const { return *add_; }
    QPushButton& cancelButton() const { return *cancel_; }

    static constexpr int kWidth = 380;
    static constexpr int kHeight = 460;
    static constexpr int kIconSide = 24;

private:
    void applyFilter(const QString& text);

    QLineEdit* filter_;
    QListWidget* list_;
    QPushButton* cancel_;
    QPushButton* add_;
};

}  // namespace sentrel
