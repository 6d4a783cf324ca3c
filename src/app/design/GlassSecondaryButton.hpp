#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>

namespace sentrel {

// The quiet alternative to the primary button: its label (14, medium, secondary text colour) on
// a glass rounded rectangle (radius 16) with a hairline. Full width, it stretches with no side
// margins; otherwise it keeps its natural width with 20 points each side. 10 points above and
// below. No pressed state, shadow, scale or symbol. Activating it calls `action`.
class GlassSecondaryButton : public QAbstractButton {
    Q_OBJECT
public:
    GlassSecondaryButton(const QString& label, bool fullWidth, std::function<void()> action,
                         QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool isFullWidth() const { return fullWidth_; }
    void setLabel(const QString& label);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal kCornerRadius = 16;
    static constexpr int kSideMargin = 20;
    static constexpr int kVerticalMargin = 10;
    static constexpr int kLabelSize = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fullWidth_;
    std::function<void()> action_;
};

}  // namespace sentrel
