#pragma once

#include <QAbstractButton>
#include <QColor>

namespace sentrel {

// A plain button that is only a system symbol in one colour.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int pointSize, const QColor& color,
                 QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int pointSize_;
    QColor color_;
};

}  // namespace sentrel
