#include "app/windows/preferences/AppRuleRow.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "app/design/Color.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/windows/preferences/ApplicationIcon.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "app/windows/preferences/SymbolButton.hpp"

namespace sentrel {
namespace {

// One line of plain text that ends in "…" when the row leaves it too little room.
class ElidedName : public QLabel {
public:
    explicit ElidedName(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // A short name is never cut; a long one gives way down to a few characters.
    QSize minimumSizeHint() const override {
        const int whole = fontMetrics().horizontalAdvance(text());
        return {std::min(whole, AppRuleRow::kNameKeptWidth), sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The mode menu: 120 points wide, narrowing only as far as its longest mode allows when the
// name needs the room.
class ModeMenu : public QComboBox {
public:
    explicit ModeMenu(QWidget* parent) : QComboBox(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMaximumWidth(AppRuleRow::kPickerWidth);
    }
    QSize sizeHint() const override {
        return {AppRuleRow::kPickerWidth, QComboBox::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {std::min(AppRuleRow::kPickerWidth, QComboBox::sizeHint().width()),
                QComboBox::minimumSizeHint().height()};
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

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(name_, 1, Qt::AlignVCenter);
    layout->addWidget(mode_, 0, Qt::AlignVCenter);
    layout->addWidget(remove_, 0, Qt::AlignVCenter);
}

void AppRuleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colorFromHex(QString::fromLatin1(kFill)));
}

}  // namespace sentrel
