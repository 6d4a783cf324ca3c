#pragma once

#include <QWidget>

#include "app/design/Shapes.hpp"

class QLayout;

namespace sentrel {

// A panel of frosted glass around some content: the content with `padding` on its four sides,
// and behind it a rounded rectangle of `cornerRadius` filled with the glass fill and the violet
// tint and edged with a 0.75-point hairline. The content is made once, when the card is, and the
// card owns it.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    GlassCard(qreal cornerRadius, EdgeInsets padding, QWidget* content, QWidget* parent = nullptr);
    // The same with the content given as a layout, which the card adopts as its own.
    GlassCard(qreal cornerRadius, EdgeInsets padding, QLayout* content, QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    EdgeInsets padding() const { return padding_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_;
    EdgeInsets padding_;
    QWidget* content_ = nullptr;
};

}  // namespace sentrel
