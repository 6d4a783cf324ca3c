#pragma once

#include <QEasingCurve>
#include <QWidget>

class QVariantAnimation;

namespace sentrel {

// The backdrop of every window: the palette's base colour with a violet glow from the top-leading
// corner and an indigo glow from the bottom-trailing corner. At rest the glows are small and faint
// (0.18 to radius 260, 0.11 to radius 200); an animated background starts breathing each time it
// comes on screen, swelling to (0.3, 320) and (0.2, 260) and back, ease-in-out, 4 seconds each way,
// for as long as it is shown, and returns to rest when it leaves the screen.
class SentrelMeshBackground : public QWidget {
    Q_OBJECT
public:
    explicit SentrelMeshBackground(bool animated, QWidget* parent = nullptr);

    bool isAnimated() const { return animated_; }
    // The breathing view state: true while an animated background is on screen.
    bool breathe() const { return breathe_; }
    // Where the glows are drawn between rest (0) and full breath (1).
    qreal breathLevel() const { return level_; }

    struct Glow {
        qreal opacity;
        qreal radius;
    };
    Glow topLeadingGlow() const;
    Glow bottomTrailingGlow() const;

    static constexpr int kBreathMilliseconds = 4000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startBreathing();
    void stopBreathing();

    bool animated_;
    bool breathe_ = false;
    qreal level_ = 0;
    QEasingCurve easing_;
    QVariantAnimation* breathing_;
};

}  // namespace sentrel
