#include "app/windows/preferences/AppPickerDialog.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/windows/preferences/ApplicationIcon.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "core/windows/AppRulesModel.hpp"

namespace sentrel {
namespace {

constexpr int kEntryRole = Qt::UserRole + 1;

// The "app" symbol as an image, for applications without an icon of their own.
QIcon fallbackIcon(int side) {
    ApplicationIconView view(side, side * 5 / 7);
    view.setAttribute(Qt::WA_TranslucentBackground);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    view.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

}  // namespace

AppPickerDialog::AppPickerDialog(const std::vector<CatalogApplication>& applications,
                                 QWidget* parent)
    : QDialog(parent),
      filter_(new QLineEdit(this)),
      list_(new QListWidget(this)),
      cancel_(new QPushButton(tr("Cancel"), this)),
      add_(new QPushButton(coreText(AppRulesModel::kPickerPrompt), this)) {
    setWindowTitle(coreText(AppRulesModel::kAddButtonTitle));
    setModal(false);
    resize(kWidth, kHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::background());
    colours.setColor(QPalette::Base, Palette::surface());
    colours.setColor(QPalette::WindowText, Palette::textPrimary());
    colours.setColor(QPalette::Text, Palette::textPrimary());
    colours.setColor(QPalette::PlaceholderText, Palette::textTertiary());
    colours.setColor(QPalette::Highlight, Palette::accent());
    colours.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    filter_->setPlaceholderText(tr("Search"));
    filter_->setClearButtonEnabled(true);
    filter_->setFont(systemFont(13));
    filter_->setAccessibleName(tr("Search applications"));

    list_->setIconSize(QSize(kIconSide, kIconSide));
    list_->setFont(systemFont(13));
    list_->setUniformItemSizes(true);
    list_->setAccessibleName(tr("Applications"));
    list_->setFrameShape(QFrame::NoFrame);
    const QIcon fallback = fallbackIcon(kIconSide);
    for (const auto& application : applications) {
        // Item texts are plain text: a name such as "<b>x</b>" shows those characters.
        const QString name =
            outsideText(application.name.empty() ? AppRulesModel::fallbackName(application.entryId)
                                                 : application.name);
        const QIcon icon = applicationIcon(outsideText(application.icon), true);
        auto* item = new QListWidgetItem(icon.isNull() ? fallback : icon, name, list_);
        item->setData(kEntryRole, outsideText(application.entryId));
        item->setToolTip(outsideText(application.entryId));
    }

    cancel_->setAutoDefault(false);
    add_->setDefault(true);
    add_->setEnabled(false);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        add_->setEnabled(current && !current->isHidden());
    });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem*) { accept(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    connect(filter_, &QLineEdit::textChanged, this, &AppPickerDialog::applyFilter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(add_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    filter_->setFocus();
}

std::optional<std::string> AppPickerDialog::selectedEntry() const {
    const auto* item = list_->currentItem();
    if (!item || item->isHidden())
        return std::nullopt;
    return item->data(kEntryRole).toString().toStdString();
}

bool AppPickerDialog::select(const std::string& entryId) {
    const QString id = QString::fromStdString(entryId);
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->data(kEntryRole).toString() == id) {
            list_->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void AppPickerDialog::applyFilter(const QString& text) {
    const QString needle = text.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        const bool shown = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = item;
    }
    if (list_->currentItem() && list_->currentItem()->isHidden())
        list_->setCurrentItem(firstShown);
    add_->setEnabled(list_->currentItem() && !list_->currentItem()->isHidden());
}

}  // namespace sentrel
