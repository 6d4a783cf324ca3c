#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace sentrel {

class ShadowEffect;

// A square tile of tinted glass holding one symbol: a rounded rectangle of radius 12 (whatever the
// size) filled with the tint at 0.18 and edged with it at 0.3, the symbol in the tint, semibold.
// With `glow` the tile casts a tint-coloured glow (radius 10, at 0.45) around its drawing.
class GlassIconBadge : public QWidget {
    Q_OBJECT
public:
    GlassIconBadge(const QString& symbol, qreal size, qreal iconSize, const QColor& tint, bool glow,
                   QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    qreal badgeSize() const { return size_; }
    qreal iconSize() const { return iconSize_; }
    QColor tint() const { return tint_; }
    bool glow() const { return glow_; }

    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    void setGlow(bool glow);

    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kGlowRadius = 10;
    static constexpr qreal kGlowOpacity = 0.45;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateGlow();

    QString symbol_;
    qreal size_;
    qreal iconSize_;
    QColor tint_;
    bool glow_;
    ShadowEffect* shadow_;
};

}  // namespace sentrel
