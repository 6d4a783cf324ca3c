#pragma once

// Small building blocks of the popover: styled texts, the section divider, chrome-less buttons,
// symbols, the header badge, the custom seconds field and the rounded clip of the background.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QSpacerItem;

namespace sentrel {

class GlassCard;
class ShadowEffect;

// A text in the system font at `size` (points) and `weight`, in `color`.
QLabel* makeText(const QString& text, int size, QFont::Weight weight, const QColor& color,
                 QWidget* parent = nullptr);

// Shows `on` on a switch without writing back, and without cutting short the slide of the
// user's own flip that led here.
void showSwitchState(QAbstractButton& toggle, bool on);

// A title over a detail text, `spacing` apart, leading-aligned. A widget rather than a nested
// layout, so a row can centre it vertically and still give it the height its wrapped lines need.
QWidget* textStack(QLabel* title, QLabel* detail, int spacing);

// A flexible space in a row whose items are `rowSpacing` apart, never narrower than `minimum`.
// Spacer items take no layout spacing of their own, so the spacing on both sides is added here.
QSpacerItem* flexibleSpace(int minimum, int rowSpacing);

// The platform's caption text style and its standard red, as the dark popover shows them.
inline constexpr int kCaptionTextSize = 10;
QColor systemRed();

// The colours the popover gives platform controls (switch label, bordered and default buttons):
// they sit on the dark glass whatever the desktop's own scheme is.
QPalette popoverPalette(const QPalette& base);

// The rule between the popover's sections: the platform's 1-point separator over the glass
// stroke colour.
class PopoverDivider : public QWidget {
    Q_OBJECT
public:
    explicit PopoverDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    static constexpr int kThickness = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text the popover's centred column shows unchanged: centred while it fits on one line,
// otherwise wrapped onto as many leading-aligned lines as it needs (its height is never cut).
class FlowText : public QLabel {
    Q_OBJECT
public:
    FlowText(int size, const QColor& color, QWidget* parent = nullptr);
    void setFlowText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAlignment();
};

// A button with no chrome: only its text, in its own font and colour.
class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString& text, const QFont& font, const QColor& color,
                    QWidget* parent = nullptr);
    QColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A system symbol at a point size and weight, in one colour, in a square of its box side.
class SymbolImage : public QWidget {
    Q_OBJECT
public:
    SymbolImage(const QString& symbol, int pointSize, QFont::Weight weight, const QColor& color,
                QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int pointSize_;
    QFont::Weight weight_;
    QColor color_;
};

// The badge of the popover header: a violet glass tile with the mascot drawn in white, and a
// violet glow around it.
class HeaderBadge : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBadge(QWidget* parent = nullptr);
    ShadowEffect& glow() const { return *glow_; }

    static constexpr int kSize = 40;
    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kFillOpacity = 0.18;
    static constexpr qreal kBorderOpacity = 0.3;
    static constexpr qreal kBorderWidth = 0.75;
    static constexpr int kImageSize = 20;
    static constexpr qreal kGlowRadius = 10;
    static constexpr const char* kImageName = "mirel.header";

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShadowEffect* glow_;
};

// A plain button whose face is a glass card: the whole card is the click target.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardButton(GlassCard* face, QWidget* parent = nullptr);
    GlassCard& face() const { return *face_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlassCard* face_;
};

// The custom seconds field: a single line without platform border on a small glass plate edged
// in the accent colour. It says when it comes on screen, which refills it.
class CustomSecondsField : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomSecondsField(QWidget* parent = nullptr);

    static constexpr int kWidth = 72;
    static constexpr int kTextSize = 13;
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 7;
    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kBorderOpacity = 0.5;
    static constexpr qreal kBorderWidth = 1;

Q_SIGNALS:
    void cameOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Clips what its widget draws to a rounded rectangle with continuous corners and smooth edges.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RoundedClipEffect(qreal radius, QObject* parent = nullptr);
    qreal radius() const { return radius_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal radius_;
    qint64 cachedKey_ = 0;
    QImage cached_;
};

}  // namespace sentrel
