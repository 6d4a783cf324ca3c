#include "app/design/GlassSegmentedControl.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

constexpr qreal kBorderWidth = 0.75;

// The segment buttons draw their own label, so accessibility learns it (and the selected state,
// which plain buttons do not carry) from this interface.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(GlassSegmentButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return segment()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = segment()->isSelected();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction())
            segment()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    GlassSegmentButton* segment() const { return static_cast<GlassSegmentButton*>(widget()); }
};

QAccessibleInterface* segmentAccessibleFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<GlassSegmentButton*>(object))
        return new SegmentAccessible(button);
    return nullptr;
}

void installSegmentAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

GlassSegmentButton::GlassSegmentButton(GlassSegmentedControl& control, int index)
    : QAbstractButton(&control), control_(control), index_(index) {
    setText(control.options().at(index).label);
    setFocusPolicy(Qt::TabFocus);
}

bool GlassSegmentButton::isSelected() const {
    return control_.isSelected(index_);
}

void GlassSegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal amount = std::clamp<qreal>(control_.selectionAmount(index_), 0, 1);
    const QRect face = rect();
    // The weight cannot be tweened, so the two styles cross-fade as the selection moves.
    const auto drawLabel = [&](QFont::Weight weight, const QColor& color, qreal opacity) {
        if (opacity <= 0)
            return;
        const QFont font = systemFont(GlassSegmentedControl::kLabelSize, weight);
        painter.setOpacity(opacity);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(face, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, face.width()));
    };
    drawLabel(QFont::Normal, Palette::textSecondary(), 1 - amount);
    drawLabel(QFont::DemiBold, QColor(Qt::white), amount);
    painter.setOpacity(1);
    if (showsFocusRing(*this)) {
        drawFocusRing(painter, face, GlassSegmentedControl::kPillRadius,
                      palette().color(QPalette::Highlight));
    }
}

GlassSegmentedControl::GlassSegmentedControl(QList<Option> options, QVariant selection,
                                             const QColor& accentColor, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(std::move(selection)),
      accentColor_(accentColor),
      amount_(static_cast<std::size_t>(options_.size()), 0),
      from_(amount_),
      to_(amount_),
      spring_(new SpringAnimation(kSpringResponse, kSpringDamping, this)),
      shadow_(new ShadowEffect(this)) {
    installSegmentAccessibility();
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setGraphicsEffect(shadow_);
    for (int i = 0; i < options_.size(); ++i) {
        auto* button = new GlassSegmentButton(*this, i);
        connect(button, &QAbstractButton::clicked, this, [this, i] { select(i); });
        buttons_.push_back(button);
    }
    spring_->setStartValue(0.0);
    spring_->setEndValue(1.0);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyAmounts(value.toDouble()); });
    settle(false);
}

void GlassSegmentedControl::setSelection(const QVariant& selection) {
    if (selection == selection_)
        return;
    selection_ = selection;
    settle(false);
}

void GlassSegmentedControl::select(int index) {
    if (index < 0 || index >= options_.size())
        return;
    const QVariant value = options_.at(index).value;
    selection_ = value;
    settle(!reduceMotion());
    Q_EMIT activated(value);
}

bool GlassSegmentedControl::isSelected(int index) const {
    return index >= 0 && index < options_.size() && options_.at(index).value == selection_;
}

qreal GlassSegmentedControl::selectionAmount(int index) const {
    if (index < 0 || index >= options_.size())
        return 0;
    return amount_[static_cast<std::size_t>(index)];
}

QRectF GlassSegmentedControl::optionRect(int index) const {
    const auto count = static_cast<qreal>(options_.size());
    if (index < 0 || index >= options_.size())
        return {};
    const QRectF row = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const qreal width = (row.width() - kSpacing * (count - 1)) / count;
    return {row.left() + index * (width + kSpacing), row.top(), width, qreal(kOptionHeight)};
}

GlassSegmentButton* GlassSegmentedControl::optionButton(int index) const {
    if (index < 0 || index >= options_.size())
        return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

QSize GlassSegmentedControl::sizeHint() const {
    const QFontMetrics metrics(systemFont(kLabelSize, QFont::DemiBold));
    int widest = 0;
    for (const Option& option : options_)
        widest = std::max(widest, metrics.horizontalAdvance(option.label));
    const auto count = static_cast<int>(options_.size());
    const int row = count == 0 ? 0 : count * widest + kSpacing * (count - 1);
    return {row + 2 * kInset, kHeight};
}

QSize GlassSegmentedControl::minimumSizeHint() const {
    return sizeHint();
}

void GlassSegmentedControl::settle(bool animated) {
    for (std::size_t i = 0; i < to_.size(); ++i) {
        const qreal target = isSelected(static_cast<int>(i)) ? 1 : 0;
        if (target != to_[i] && QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(buttons_[i], changed);
            QAccessible::updateAccessibility(&event);
        }
        to_[i] = target;
    }
    spring_->stop();
    if (!animated) {
        applyAmounts(1);
        return;
    }
    from_ = amount_;
    spring_->start();
}

void GlassSegmentedControl::applyAmounts(qreal springValue) {
    // The spring ends exactly on 1; land exactly on the targets then.
    const bool settled = springValue == 1.0;
    for (std::size_t i = 0; i < amount_.size(); ++i)
        amount_[i] = settled ? to_[i] : from_[i] + (to_[i] - from_[i]) * springValue;
    updateShadows();
    update();
    for (GlassSegmentButton* button : buttons_)
        button->update();
}

void GlassSegmentedControl::placeButtons() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const QRectF face = optionRect(static_cast<int>(i));
        const int left = static_cast<int>(std::lround(face.left()));
        const int right = static_cast<int>(std::lround(face.right()));
        buttons_[i]->setGeometry(left, static_cast<int>(face.top()), right - left, kOptionHeight);
    }
}

void GlassSegmentedControl::updateShadows() {
    std::vector<ShadowLayer> layers;
    for (std::size_t i = 0; i < amount_.size(); ++i) {
        const qreal amount = std::clamp<qreal>(amount_[i], 0, 1);
        if (amount <= 0)
            continue;
        layers.push_back({withOpacity(accentColor_, kPillShadowOpacity * amount),
                          kPillShadowRadius,
                          {},
                          continuousRoundedRect(optionRect(static_cast<int>(i)), kPillRadius)});
    }
    shadow_->setLayers(std::move(layers));
}

void GlassSegmentedControl::resizeEvent(QResizeEvent*) {
    placeButtons();
    updateShadows();
}

void GlassSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    fillRoundedRect(painter, track, kTrackRadius, Palette::glassFill());
    strokeRoundedRectBorder(painter, track, kTrackRadius, Palette::glassStroke(), kBorderWidth);
    for (int i = 0; i < options_.size(); ++i) {
        const qreal amount = std::clamp<qreal>(selectionAmount(i), 0, 1);
        if (amount <= 0)
            continue;
        fillRoundedRect(painter, optionRect(i), kPillRadius,
                        withOpacity(accentColor_, kPillOpacity * amount));
    }
}

}  // namespace sentrel
