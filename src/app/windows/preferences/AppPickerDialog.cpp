/*
 * Non-modal dialog that lists catalog applications with icons, filters them by a search field and
 * yields the entry id of the chosen one. Each row keeps its entry id under kEntryRole;
 * selectedEntry reads it back from the current row and select makes a row current by id. Add is
 * enabled only while the current row exists and is shown. Typing hides rows by name and moves the
 * current row to the first one still shown when needed; Enter in the search, activating a row, or
 * Add accepts the dialog.
 */
#include "app/windows/preferences/AppPickerDialog.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/design/Color.hpp"
#include "app/design/GlassControls.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/windows/preferences/ApplicationIcon.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "core/viewmodels/AppRulesModel.hpp"

namespace sentrel {
namespace {

// Custom data role holding the entry id, kept apart from the display text and tooltip.
constexpr int kEntryRole = Qt::UserRole + 1;

// The "app" symbol as an image, for applications without an icon of their own.
QIcon fallbackIcon(int side) {
    // The second argument is side * 5 / 7 in integer division, so a side of 32 gives 22.
    ApplicationIconView view(side, side * 5 / 7);
    view.setAttribute(Qt::WA_TranslucentBackground);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    view.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

// The search field and the list in the glass language: a surface field with a glass stroke, and
// list rows with room around their icon, the chosen one in the accent.
QString pickerStyleSheet() {
    // Each .arg fills every occurrence of its number, so %3 sets the text colour of the field, the
    // rows and the selected row alike.
    return QStringLiteral(
               "QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
               " padding: 6px 8px; color: %3; }"
               "QLineEdit:focus { border-color: %4; }"
               "QListWidget { background: transparent; border: none; outline: 0; }"
               "QListWidget::item { padding: 5px 6px; border-radius: 8px; color: %3; }"
               "QListWidget::item:hover { background: %5; }"
               "QListWidget::item:selected { background: %6; color: %3; }")
        .arg(Palette::surface().name(), rgbaText(Palette::glassStroke()),
             Palette::textPrimary().name(), Palette::accent().name(),
             rgbaText(Palette::glassFill()), rgbaText(withOpacity(Palette::accent(), 0.8)));
}

// `icon` as exactly `side` points square, so every row's icon is one size and every name starts
// at one place; a theme icon with nothing to draw at that size gives none.
QIcon iconOfSide(const QIcon& icon, int side, qreal ratio) {
    // An empty icon tells the caller to use the fallback.
    if (icon.isNull())
        return {};
    const QPixmap drawn = icon.pixmap(QSize(side, side), ratio);
    if (drawn.isNull())
        return {};
    // The size in device pixels: a side of 32 at ratio 2 gives 64 × 64.
    const QSize device = QSize(side, side) * ratio;
    QPixmap exact = drawn.size() == device
                        ? drawn
                        : drawn.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // KeepAspectRatio turns a 128 × 64 image into 64 × 32, which is then drawn 16 pixels down in a
    // 64 × 64 square.
    if (exact.size() != device) {
        // A non-square image, centred on a transparent square.
        QPixmap square(device);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawPixmap((device.width() - exact.width()) / 2,
                           (device.height() - exact.height()) / 2, exact);
        painter.end();
        exact = square;
    }
    // Lets the 64-pixel image draw at 32 points on a ratio-2 screen.
    exact.setDevicePixelRatio(ratio);
    return QIcon(exact);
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
    // The palette gives the dialog its background, text, placeholder and highlight colours; the
    // style sheet then restyles the field and list.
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
    setStyleSheet(glassControlsStyleSheet() + pickerStyleSheet());

    filter_->setPlaceholderText(tr("Search"));
    filter_->setClearButtonEnabled(true);
    filter_->setFont(systemFont(13));
    filter_->setAccessibleName(tr("Search applications"));

    list_->setIconSize(QSize(kIconSide, kIconSide));
    list_->setFont(systemFont(13));
    // Safe to keep rows uniform because every icon is made exactly kIconSide square.
    list_->setUniformItemSizes(true);
    list_->setAccessibleName(tr("Applications"));
    list_->setFrameShape(QFrame::NoFrame);
    // Made once and shared by every row whose own icon gives nothing.
    const QIcon fallback = fallbackIcon(kIconSide);
    for (const auto& application : applications) {
        // Item texts are plain text: a name such as "<b>x</b>" shows those characters.
        const QString name =
            outsideText(application.name.empty() ? AppRulesModel::fallbackName(application.entryId)
                                                 : application.name);
        // Rendered at the dialog's device pixel ratio so icons are sharp on high-density screens.
        const QIcon icon = iconOfSide(applicationIcon(outsideText(application.icon), true),
                                      kIconSide, devicePixelRatioF());
        auto* item = new QListWidgetItem(icon.isNull() ? fallback : icon, name, list_);
        item->setData(kEntryRole, outsideText(application.entryId));
        item->setToolTip(outsideText(application.entryId));
    }

    // Enter in the search adds the application chosen in the list (the first one the search
    // leaves, unless the user moved on to another).
    cancel_->setAutoDefault(false);
    // With autoDefault off, no button takes Enter from the search field, so its returnPressed
    // handler decides.
    add_->setAutoDefault(false);
    // The list starts with no current row, so there is nothing to add yet.
    add_->setEnabled(false);
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        if (add_->isEnabled())
            accept();
    });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        add_->setEnabled(current && !current->isHidden());
    });
    // Activation accepts without checking Add, since only a visible row can be activated.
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

// Nothing when no row is current or the current row is hidden by the search.
std::optional<std::string> AppPickerDialog::selectedEntry() const {
    const auto* item = list_->currentItem();
    if (!item || item->isHidden())
        return std::nullopt;
    return item->data(kEntryRole).toString().toStdString();
}

// Makes the first row with this id current; with no match it returns false and leaves the current
// row as it was.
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
    // Surrounding spaces are ignored: " ma " matches any name containing "ma" in any case, and an
    // empty search shows every row.
    const QString needle = text.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        const bool shown = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = item;
    }
    // A visible current row is kept; otherwise the first shown row becomes current, or none when
    // nothing matches.
    if (!list_->currentItem() || list_->currentItem()->isHidden())
        list_->setCurrentItem(firstShown);
    // Set here as well because setCurrentItem emits no change when the current row stays the same.
    add_->setEnabled(list_->currentItem() && !list_->currentItem()->isHidden());
}

}  // namespace sentrel
