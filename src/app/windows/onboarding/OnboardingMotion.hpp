#pragma once

#include <QGraphicsEffect>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace sentrel {

class SpringAnimation;

// Draws its widget faded, moved and scaled about its centre, as the onboarding pages' reveals and
// transitions need; at opacity 1, no offset and scale 1 it draws the widget as it is. A widget
// that draws beyond its own rectangle can bring a subclass, which the reveal then drives.
class RevealEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RevealEffect(QObject* parent = nullptr);

    qreal opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    qreal scale() const { return scale_; }
    void setPresentation(qreal opacity, QPointF offset, qreal scale);

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
    QPointF offset_;
    qreal scale_ = 1;
};

// One element of a staggered reveal: while not appeared it is transparent, moved down by
// `distance` and scaled to `scale`; when it appears it goes to opaque, in place and full size
// along a spring (response, damping fraction) that starts after `delay` seconds, or at once when
// not animated.
class OnboardingReveal : public QObject {
    Q_OBJECT
public:
    struct Motion {
        qreal distance = 0;
        qreal scale = 1;
        double response = 0.5;
        double dampingFraction = 0.8;
        double delaySeconds = 0;
    };

    OnboardingReveal(QWidget& element, Motion motion);

    void setAppeared(bool appeared, bool animated);
    bool appeared() const { return appeared_; }
    // How far the element is drawn towards its final look (0 before, 1 final).
    qreal progress() const { return progress_; }
    const Motion& motion() const { return motion_; }
    QWidget* element() const { return element_; }

private:
    void apply(qreal progress);

    QPointer<QWidget> element_;
    Motion motion_;
    RevealEffect* effect_;
    SpringAnimation* spring_;
    bool appeared_ = false;
    qreal progress_ = 0;
    int generation_ = 0;
};

}  // namespace sentrel
