#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace sentrel {

// A rounded border (drawn inside the rectangle's edge) laid over a widget's content, in the
// colour `color` gives at each paint; a transparent colour draws nothing. Every click goes
// through to what lies beneath. The owner places it.
class BorderOverlay : public QWidget {
    Q_OBJECT
public:
    BorderOverlay(QWidget& owner, qreal radius, qreal lineWidth, std::function<QColor()> color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    qreal lineWidth_;
    std::function<QColor()> color_;
};

}  // namespace sentrel
