#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "core/presence/PresenceState.hpp"

class QVariantAnimation;

namespace sentrel {

class ShadowEffect;

// The live presence state in the popover header: a glowing dot and a word on a tinted capsule.
// "Paused" while monitoring is off, "Here" while someone is present, "Away" otherwise, each in its
// own colour. When the state flips between present and not present, the colour and the word
// cross-fade (ease-in-out over 0.25 s, or linear over 0.01 s under reduce motion); any other
// change is drawn at once. For accessibility the pill is one element named "Presence: " and its
// word.
class PresencePill : public QWidget {
    Q_OBJECT
public:
    struct Appearance {
        QString text;
        QColor color;
        bool isPresent = false;

        friend bool operator==(const Appearance&, const Appearance&) = default;
    };

    // The first matching row: not monitoring, present, otherwise (absent or triggered).
    static Appearance appearanceFor(bool isMonitoring, const PresenceState& state);

    explicit PresencePill(QWidget* parent = nullptr);

    // The appearance shown, or being faded to.
    const Appearance& appearance() const { return to_; }
    void setAppearance(const Appearance& appearance);

    // How far the fade has come (1 when nothing is fading) and the colour drawn now.
    qreal transitionProgress() const { return progress_; }
    QColor presentedColor() const;
    QVariantAnimation& transition() const { return *transition_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width of the pill with its widest word.
    static int widestWidth();

    static constexpr int kSpacing = 6;
    static constexpr int kDotSize = 7;
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kTextSize = 12;
    static constexpr qreal kFillOpacity = 0.12;
    static constexpr qreal kBorderOpacity = 0.3;
    static constexpr qreal kBorderWidth = 0.75;
    static constexpr qreal kDotGlowOpacity = 0.8;
    static constexpr qreal kDotGlowRadius = 4;
    static constexpr int kFadeMilliseconds = 250;
    static constexpr int kReducedFadeMilliseconds = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static qreal widthFor(const QString& text);
    QRectF dotRect() const;
    void applyProgress(qreal progress);
    void updateGlow();

    bool shown_ = false;
    Appearance from_;
    Appearance to_;
    qreal fromWidth_ = 0;
    qreal progress_ = 1;
    QVariantAnimation* transition_;
    ShadowEffect* glow_;
};

}  // namespace sentrel
