/*
 * Draws one on/off mode as a glass card whose switch, badge glow, tinted shadow and tinted edge
 * follow a get/set Binding. The constructor reads the binding once and draws that state without
 * animation. refresh() rereads it and applies the switch, glow and shadow at once. Only when the
 * value changed does it run borderTransition_ from the current borderAmount_ towards 0 or 1. Each
 * animation step stores the amount and repaints the BorderOverlay, which takes its colour from
 * borderColor(). Switch clicks go straight to the binding's setter; nothing else is redrawn until
 * the next refresh().
 */
#include "app/menubar/GlassModeRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/design/BorderOverlay.hpp"
#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassToggleStyle.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/PopoverWidgets.hpp"

namespace sentrel {

GlassModeRow::GlassModeRow(const QString& icon, const QColor& tint, const QString& title,
                           const QString& subtitle, Binding isOn, QWidget* parent)
    : QWidget(parent),
      icon_(icon),
      tint_(tint),
      title_(title),
      subtitle_(subtitle),
      isOn_(std::move(isOn)),
      shadow_(new ShadowEffect(this)),
      borderTransition_(new QVariantAnimation(this)) {
    // An empty getter reads as off, here and in refresh().
    shownOn_ = isOn_.get ? isOn_.get() : false;
    // The edge starts fully in or fully out, so a row created while on shows its border without
    // fading in.
    borderAmount_ = shownOn_ ? 1 : 0;

    badge_ = new GlassIconBadge(icon_, kBadgeSize, kBadgeIconSize, tint_, shownOn_);
    titleLabel_ = makeText(title_, kTitleSize, QFont::DemiBold, Palette::textPrimary());
    subtitleLabel_ = makeText(subtitle_, kSubtitleSize, QFont::Normal, Palette::textSecondary());
    subtitleLabel_->setWordWrap(true);

    toggle_ = GlassToggleStyle{tint_}.makeSwitch(title_, shownOn_);
    // The click only writes the binding; badge, shadow and edge wait for refresh(). An empty
    // setter drops the click.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (isOn_.set)
            isOn_.set(checked);
    });

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    // The text column keeps its width first; the spacer (never under 4) gives way before it.
    row->addWidget(textStack(titleLabel_, subtitleLabel_, kTextSpacing), 1, Qt::AlignVCenter);
    row->addSpacerItem(flexibleSpace(kMinimumSpacer, kSpacing));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);

    card_ = new GlassCard(kCornerRadius, EdgeInsets{12, 14, 12, 14}, row, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);

    // The overlay covers the whole row (resizeEvent keeps its geometry) and is raised above the
    // card so the edge draws on top.
    edge_ = new BorderOverlay(*this, kCornerRadius, kBorderWidth, [this] { return borderColor(); });
    edge_->raise();
    setGraphicsEffect(shadow_);
    updateShadow(shownOn_);

    borderTransition_->setDuration(kBorderMilliseconds);
    borderTransition_->setEasingCurve(easeInOutCurve());
    connect(borderTransition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setBorderAmount(value.toDouble()); });
    setBorderAmount(borderAmount_);
}

void GlassModeRow::refresh() {
    const bool on = isOn_.get ? isOn_.get() : false;
    showSwitchState(*toggle_, on);
    badge_->setGlow(on);
    updateShadow(on);
    // Switch, glow and shadow are reapplied on every call; only a changed value restarts the fade.
    if (on == shownOn_)
        return;
    shownOn_ = on;
    // Stopping first and starting from the current amount lets a reversal turn back mid-fade: at
    // 0.6 when switched off, it fades from 0.6 to 0 over the full 200 ms.
    borderTransition_->stop();
    borderTransition_->setStartValue(borderAmount_);
    borderTransition_->setEndValue(on ? 1.0 : 0.0);
    borderTransition_->start();
}

QColor GlassModeRow::borderColor() const {
    // An amount of 0.5 gives the tint at 0.4 × 0.5 = 0.2 opacity. The clamp keeps any amount
    // outside 0..1 from going past 0.4 or below 0.
    return withOpacity(tint_, kBorderOpacity * std::clamp<qreal>(borderAmount_, 0, 1));
}

void GlassModeRow::updateShadow(bool on) {
    // The shadow of everything the row draws, switching with the value; only the edge fades.
    const QColor color = on ? withOpacity(tint_, kShadowOpacity) : QColor(Qt::transparent);
    // A single layer with no offset: the tint at 0.25 opacity while on, and transparent while off.
    // Either way the effect stays installed.
    shadow_->setLayers({ShadowLayer{color, kShadowRadius, {}, {}}});
}

QColor GlassModeRow::shadowColor() const {
    // Reads the layer updateShadow() last set; gives transparent if there are no layers.
    return shadow_->layers().empty() ? QColor(Qt::transparent) : shadow_->layers().front().color;
}

void GlassModeRow::setBorderAmount(qreal amount) {
    borderAmount_ = amount;
    edge_->update();
}

void GlassModeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the edge overlay the size of the whole row.
    edge_->setGeometry(rect());
}

}  // namespace sentrel
