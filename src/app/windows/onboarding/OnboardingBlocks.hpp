#pragma once

// The small views the onboarding window and its pages are made of: the step label and progress
// bar above every page, the mascot hero, the camera permission row, the welcome page's feature
// bullets, the modes page's mode cards and the completion page's hint rows. They hold no data of
// the system: each draws what its caller passes, and texts passed in are shown unchanged.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace sentrel {

class BorderOverlay;
class GlassCard;
class GlassIconBadge;
class RepeatingReversingAnimation;
class ShadowEffect;
class SpringAnimation;
class ToggleSwitch;

// A thin capsule track with a violet gradient fill as wide as `step` of `total`. A change of
// `step` grows or shrinks the fill along a spring (response 0.45 s, damping 0.8).
class OnboardingProgressBar : public QWidget {
    Q_OBJECT
public:
    OnboardingProgressBar(int step, int total, QWidget* parent = nullptr);

    void setStep(int step);
    // The fill's width as a share of the bar: where it is drawn now, and where it is going.
    qreal presentedFraction() const { return fraction_; }
    qreal targetFraction() const;

    QSize sizeHint() const override;

    static constexpr int kHeight = 4;
    static constexpr qreal kTrackBorderWidth = 0.75;
    static constexpr qreal kShadowOpacity = 0.6;
    static constexpr qreal kShadowRadius = 6;
    static constexpr double kSpringResponse = 0.45;
    static constexpr double kSpringDamping = 0.8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setFraction(qreal fraction);
    void updateShadow();

    int step_;
    int total_;
    qreal fraction_ = 0;
    SpringAnimation* spring_;
    ShadowEffect* shadow_;
};

// "Step 2 of 4" in a small monospaced face, in the tertiary text colour.
class OnboardingStepLabel : public QLabel {
    Q_OBJECT
public:
    OnboardingStepLabel(int step, int total, QWidget* parent = nullptr);
    void setStep(int step, int total);

    static constexpr int kTextSize = 12;
};

// The mascot on a violet tile, inside two soft violet glows. The view is 1.8 x `size` square.
// From the moment it is first shown, the outer glow pulses between opacities 0.1 and 0.25 (2 s
// each way, ease-in-out, forever) and the inner glow holds 0.15; under reduce motion the outer
// glow holds 0.25 without pulsing.
class MirelHeroView : public QWidget {
    Q_OBJECT
public:
    explicit MirelHeroView(qreal size, QWidget* parent = nullptr);
    // Removes the glow effect while this is still a hero: QWidget's own destructor would delete
    // it later, and the effect asks the hero for its size when it goes.
    ~MirelHeroView() override;

    qreal heroSize() const { return size_; }
    bool glowing() const { return glowing_; }
    qreal outerGlowOpacity() const { return outerOpacity_; }
    qreal innerGlowOpacity() const;
    bool isPulsing() const;
    QRectF tileRect() const;
    qreal tileCornerRadius() const { return 0.28 * size_; }
    QRectF imageRect() const;

    QSize sizeHint() const override;

    static constexpr qreal kFrameFactor = 1.8;
    static constexpr qreal kInnerFactor = 1.35;
    static constexpr qreal kImageFactor = 0.6;
    static constexpr qreal kOuterGlowOn = 0.25;
    static constexpr qreal kOuterGlowOff = 0.1;
    static constexpr qreal kInnerGlowOn = 0.15;
    static constexpr qreal kInnerGlowOff = 0.05;
    static constexpr qreal kOuterBlur = 20;
    static constexpr qreal kInnerBlur = 10;
    static constexpr qreal kTileShadowOpacity = 0.5;
    static constexpr qreal kTileShadowBlur = 16;
    static constexpr double kPulseHalfPeriodSeconds = 2;
    static constexpr const char* kImageName = "mirel.header";

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Tile;

    qreal size_;
    bool glowing_ = false;
    qreal outerOpacity_ = kOuterGlowOff;
    RepeatingReversingAnimation* pulse_;
    Tile* tile_;
};

// A status circle (a check mark on faint green when granted, a cross on glass otherwise) and the
// title, brighter when granted.
class PermissionStatusRow : public QWidget {
    Q_OBJECT
public:
    PermissionStatusRow(const QString& title, bool granted, QWidget* parent = nullptr);

    bool granted() const { return granted_; }
    void setGranted(bool granted);
    QString symbol() const;
    QColor symbolColor() const;
    QColor circleColor() const;
    QLabel& titleLabel() const { return *title_; }

    static constexpr int kCircleSize = 28;
    static constexpr int kSymbolSize = 11;
    static constexpr int kTitleSize = 14;
    static constexpr int kSpacing = 10;

private:
    class Circle;

    bool granted_;
    Circle* circle_;
    QLabel* title_;
};

// One feature of the welcome page: a glass card with an accent badge and the text.
class FeatureBullet : public QWidget {
    Q_OBJECT
public:
    FeatureBullet(const QString& icon, const QString& text, QWidget* parent = nullptr);

    static constexpr int kOuterMargin = 32;
};

// A mode the user can switch on: a glass card with the mode's badge (glowing while on), its title
// and description, and a switch in its tint. While on, the card is edged with the tint (fading
// over 0.2 s) and casts a tinted shadow that follows a spring (response 0.25 s, damping 0.8).
//
// `isOn` is a two-way binding: refresh() draws its value; flipping the switch writes it.
class ModeCard : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    ModeCard(const QString& icon, const QColor& tint, const QString& title,
             const QString& description, Binding isOn, QWidget* parent = nullptr);

    void refresh();

    GlassIconBadge& badge() const { return *badge_; }
    ToggleSwitch& toggle() const { return *toggle_; }
    // The edge and the shadow as drawn now.
    QColor borderColor() const;
    QColor shadowColor() const;
    QVariantAnimation& borderTransition() const { return *borderTransition_; }
    SpringAnimation& shadowSpring() const { return *shadowSpring_; }

    static constexpr int kOuterMargin = 32;
    static constexpr qreal kCornerRadius = 16;
    static constexpr int kBadgeSize = 44;
    static constexpr int kBadgeIconSize = 19;
    static constexpr int kSpacing = 14;
    static constexpr int kTextSpacing = 3;
    static constexpr int kTitleSize = 15;
    static constexpr int kDescriptionSize = 13;
    static constexpr qreal kBorderOpacity = 0.4;
    static constexpr qreal kBorderWidth = 1.5;
    static constexpr int kBorderMilliseconds = 200;
    static constexpr qreal kShadowOpacity = 0.3;
    static constexpr qreal kShadowRadius = 12;
    static constexpr double kSpringResponse = 0.25;
    static constexpr double kSpringDamping = 0.8;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setBorderAmount(qreal amount);
    void setShadowAmount(qreal amount);

    QColor tint_;
    Binding isOn_;
    bool shownOn_ = false;
    qreal borderAmount_ = 0;
    qreal shadowAmount_ = 0;
    GlassCard* card_;
    GlassIconBadge* badge_;
    QLabel* title_;
    QLabel* description_;
    ToggleSwitch* toggle_;
    BorderOverlay* edge_;
    ShadowEffect* shadow_;
    QVariantAnimation* borderTransition_;
    SpringAnimation* shadowSpring_;
};

// One hint of the completion page: a glass card with an accent symbol and the text, which wraps
// onto as many lines as it needs.
class HintRow : public QWidget {
    Q_OBJECT
public:
    HintRow(const QString& icon, const QString& text, QWidget* parent = nullptr);

    QLabel& textLabel() const { return *text_; }

    static constexpr int kOuterMargin = 32;
    static constexpr int kSymbolSize = 14;
    static constexpr int kSymbolWidth = 20;
    static constexpr int kTextSize = 13;

private:
    QLabel* text_;
};

// A centred text that wraps onto as many lines as it needs, with `lineSpacing` points between its
// lines; shown as given (no markup is read from it).
class SpacedText : public QLabel {
    Q_OBJECT
public:
    SpacedText(const QString& text, int size, const QColor& color, int lineSpacing,
               QWidget* parent = nullptr);
    void setPlainText(const QString& text);
    const QString& plainText() const { return plain_; }

private:
    int lineSpacing_;
    QString plain_;
};

// The same width as a ModeCard, FeatureBullet or HintRow: `content` with 32 points each side.
QWidget* withSideMargins(QWidget* content, int margin);

}  // namespace sentrel
