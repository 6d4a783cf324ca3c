#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

class QVariantAnimation;

namespace sentrel {

// The on/off switch the desktop lacks: a capsule track with a round white knob, coloured with the
// on colour when on, and the toggle's label leading with the switch at the trailing edge. The label
// can be hidden on screen; it then still names the switch for accessibility. A click toggles it
// (emitting clicked(bool) and toggled(bool)); the knob slides unless reduce motion is on, while
// a state set by code (setChecked) is drawn at once.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& label = {}, QWidget* parent = nullptr);

    bool isLabelHidden() const { return labelHidden_; }
    void setLabelHidden(bool hidden);

    // The track colour when on; without one, the palette's highlight colour, as a platform
    // switch takes the desktop's accent.
    QColor onColor() const;
    void setOnColor(std::optional<QColor> color);

    // Where the knob is drawn: 0 at the off end, 1 at the on end.
    qreal knobPosition() const { return knob_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kTrackWidth = 38;
    static constexpr int kTrackHeight = 22;
    static constexpr int kLabelSpacing = 8;
    static constexpr int kKnobMilliseconds = 180;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void moveKnob(bool animated);
    QRectF trackRect() const;

    bool labelHidden_ = false;
    bool userToggling_ = false;
    std::optional<QColor> onColor_;
    qreal knob_ = 0;
    QVariantAnimation* knobAnimation_;
};

}  // namespace sentrel
