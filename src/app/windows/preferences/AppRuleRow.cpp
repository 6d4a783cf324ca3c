#include "app/windows/preferences/AppRuleRow.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "app/design/Color.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/windows/preferences/ApplicationIcon.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "app/windows/preferences/SymbolButton.hpp"

namespace sentrel {
namespace {

// One line of plain text that ends in "…" when the row leaves it too little room; the whole
// name is its tooltip.
class ElidedName : public QLabel {
public:
    explicit ElidedName(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        markElides(*this);
    }
    // The name gives way to the controls: they keep their width, the name what is left.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The mode menu: always 120 points wide, so the menus of all rows line up.
class ModeMenu : public QComboBox {
public:
    explicit ModeMenu(QWidget* parent) : QComboBox(parent) {
        setFixedWidth(AppRuleRow::kPickerWidth);
    }
};

}  // namespace

AppRuleRow::AppRuleRow(const AppRuleRowModel& row,
                       std::function<void(std::optional<AppRuleMode>)> onChange, QWidget* parent)
    : QWidget(parent),
      bundleID_(row.bundleID),
      onChange_(std::move(onChange)),
      icon_(new ApplicationIconView(kIconSide, kIconSymbolSize, this)),
      name_(new ElidedName(this)),
      mode_(new ModeMenu(this)),
      remove_(new SymbolButton(QStringLiteral("minus.circle.fill"), kNameSize,
                               Palette::textTertiary(), this)) {
    const QString name = outsideText(row.name);
    icon_->setIcon(applicationIcon(outsideText(row.icon), row.installed));

    // A desktop entry's name is data: never markup.
    name_->setTextFormat(Qt::PlainText);
    name_->setText(name);
    name_->setFont(systemFont(kNameSize));
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText, Qt::white);
    name_->setPalette(namePalette);
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    name_->setToolTip(name);
    name_->setAccessibleName(name);

    for (const auto mode : kAllAppRuleModes)
        mode_->addItem(outsideText(rawValue(mode)), static_cast<int>(mode));
    mode_->setCurrentIndex(static_cast<int>(row.rule));
    mode_->setAccessibleName(coreText(AppRulesModel::kModeForPrefix) + name);
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        if (onChange_ && index >= 0 && index < static_cast<int>(kAllAppRuleModes.size()))
            onChange_(kAllAppRuleModes[static_cast<std::size_t>(index)]);
    });

    // The remove symbol and the fallback icon are drawn in Palette.textTertiary.
    remove_->setAccessibleName(coreText(AppRulesModel::kRemoveRulePrefix) + name);
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        if (onChange_)
            onChange_(std::nullopt);
    });

    // The name on the first line, the mode menu under it: the window leaves a row too little
    // width for a desktop application's name beside a 120-point menu. The icon and the remove
    // button stand beside both lines, so every row's menu starts at the same place.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
    layout->setHorizontalSpacing(kSpacing);
    layout->setVerticalSpacing(kLineSpacing);
    layout->addWidget(icon_, 0, 0, 2, 1, Qt::AlignVCenter);
    layout->addWidget(name_, 0, 1);
    layout->addWidget(mode_, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(remove_, 0, 2, 2, 1, Qt::AlignVCenter);
    layout->setColumnStretch(1, 1);
}

void AppRuleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colorFromHex(QString::fromLatin1(kFill)));
}

}  // namespace sentrel
