#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVariantAnimation;

namespace sentrel {

class BorderOverlay;
class GlassCard;
class GlassIconBadge;
class ShadowEffect;
class ToggleSwitch;

// One switchable mode of the popover: a glass card with the mode's glowing badge, its title and
// subtitle, and a switch in the mode's tint. While the mode is on, the card is edged with the tint
// (the edge fades in and out over 0.2 s) and casts a soft tinted shadow.
//
// `isOn` is a two-way binding: the row reads it on refresh() and writes it when the user flips the
// switch; it keeps no copy of its own beyond what it draws.
class GlassModeRow : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    GlassModeRow(const QString& icon, const QColor& tint, const QString& title,
                 const QString& subtitle, Binding isOn, QWidget* parent = nullptr);

    // Draws the bound value: the switch at once, the edge fading when the value changed.
    void refresh();

    QString icon() const { return icon_; }
    QColor tint() const { return tint_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }

    GlassCard& card() const { return *card_; }
    GlassIconBadge& badge() const { return *badge_; }
    ToggleSwitch& toggle() const { return *toggle_; }
    QLabel& titleLabel() const { return *titleLabel_; }
    QLabel& subtitleLabel() const { return *subtitleLabel_; }
    // The edge as drawn now, and the shadow around the row.
    QColor borderColor() const;
    QColor shadowColor() const;
    QVariantAnimation& borderTransition() const { return *borderTransition_; }

    static constexpr qreal kCornerRadius = 16;
    static constexpr int kBadgeSize = 40;
    static constexpr int kBadgeIconSize = 17;
    static constexpr int kSpacing = 12;
    static constexpr int kTextSpacing = 2;
    static constexpr int kMinimumSpacer = 4;
    static constexpr int kTitleSize = 14;
    static constexpr int kSubtitleSize = 12;
    static constexpr qreal kBorderOpacity = 0.4;
    static constexpr qreal kBorderWidth = 1.5;
    static constexpr int kBorderMilliseconds = 200;
    static constexpr qreal kShadowOpacity = 0.25;
    static constexpr qreal kShadowRadius = 10;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setBorderAmount(qreal amount);
    void updateShadow(bool on);

    QString icon_;
    QColor tint_;
    QString title_;
    QString subtitle_;
    Binding isOn_;
    bool refreshed_ = false;
    bool shownOn_ = false;
    qreal borderAmount_ = 0;
    GlassCard* card_;
    GlassIconBadge* badge_;
    QLabel* titleLabel_;
    QLabel* subtitleLabel_;
    ToggleSwitch* toggle_;
    BorderOverlay* edge_;
    ShadowEffect* shadow_;
    QVariantAnimation* borderTransition_;
};

}  // namespace sentrel
