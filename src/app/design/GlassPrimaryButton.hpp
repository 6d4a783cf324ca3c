#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

namespace sentrel {

class ShadowEffect;
class SpringAnimation;

// The call-to-action button: a filled rounded rectangle (radius 16) of `color` with a light top
// gradient and a white hairline, an optional symbol (14) and the label (15, semibold) in white,
// and a coloured shadow beneath. Full width, it stretches to the width it is offered with no side
// margins; otherwise it keeps its natural width with 24 points each side. 13 points above and
// below either way.
//
// Pressing it (from the first touch-down to the release, wherever that happens) dims and tightens
// the shadow and, unless reduce motion is on, scales the button to 0.97; the change follows a
// spring (response 0.2 s, damping 0.7) in both cases. Activating it calls `action`.
class GlassPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    GlassPrimaryButton(const QString& label, std::optional<QString> icon, const QColor& color,
                       bool fullWidth, std::function<void()> action, QWidget* parent = nullptr);

    QString label() const { return text(); }
    const std::optional<QString>& iconSymbol() const { return icon_; }
    QColor color() const { return color_; }
    bool isFullWidth() const { return fullWidth_; }

    void setLabel(const QString& label);
    void setIconSymbol(std::optional<QString> icon);
    void setColor(const QColor& color);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // The pressed view state, and how far the press is drawn (0 released, 1 pressed).
    bool isPressed() const { return pressed_; }
    qreal pressAmount() const { return pressAmount_; }
    qreal presentedScale() const;
    qreal presentedShadowOpacity() const;
    qreal presentedShadowRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal kCornerRadius = 16;
    static constexpr int kSideMargin = 24;
    static constexpr int kVerticalMargin = 13;
    static constexpr int kIconSpacing = 8;
    static constexpr int kIconSize = 14;
    static constexpr int kLabelSize = 15;
    static constexpr qreal kPressedScale = 0.97;
    static constexpr qreal kShadowOpacity = 0.5;
    static constexpr qreal kPressedShadowOpacity = 0.25;
    static constexpr qreal kShadowRadius = 12;
    static constexpr qreal kPressedShadowRadius = 6;
    static constexpr qreal kShadowOffsetY = 3;
    static constexpr double kSpringResponse = 0.2;
    static constexpr double kSpringDamping = 0.7;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPressed(bool pressed);
    void updateShadow();
    QSizeF faceSize() const;

    std::optional<QString> icon_;
    QColor color_;
    bool fullWidth_;
    std::function<void()> action_;
    bool pressed_ = false;
    qreal pressAmount_ = 0;
    SpringAnimation* spring_;
    ShadowEffect* shadow_;
};

}  // namespace sentrel
