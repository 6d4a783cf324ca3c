#pragma once

// The layout blocks of every preferences page: PrefSection (a titled, scrolling page), PrefRow
// (a labelled row with its control at the trailing edge) and PrefCard (a glass card that groups
// rows).

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace sentrel {

class GlassCard;
class ToggleSwitch;

// A section page: a vertical scroll area (indicators shown) holding, 24 points in from every
// side, a header (a 3 x 20 bar of the tint, then the title in 18-point bold) and, 18 points
// below it, the content. The page owns the content.
class PrefSection : public QScrollArea {
    Q_OBJECT
public:
    PrefSection(const QString& title, const QColor& tint, QWidget* content,
                QWidget* parent = nullptr);

    QString title() const { return title_; }
    QColor tint() const { return tint_; }
    QWidget* content() const { return content_; }
    QLabel& titleLabel() const { return *titleLabel_; }
    // Keeps the bottom `inset` points of the page's area free (a status strip stands there):
    // the page ends above it and scrolls, and nothing on it moves.
    void setBottomInset(int inset) { setViewportMargins(0, 0, 0, inset); }
    int bottomInset() const { return viewportMargins().bottom(); }

    static constexpr int kPadding = 24;
    static constexpr int kHeaderBottom = 18;
    static constexpr int kBarWidth = 3;
    static constexpr int kBarHeight = 20;
    static constexpr int kTitleSize = 18;

private:
    QString title_;
    QColor tint_;
    QWidget* content_;
    QLabel* titleLabel_;
};

// One row: the title (13-point medium) over an optional subtitle (12 points, wrapping), a
// flexible space of at least 8 points, then the control; 12 points above and below, and a
// 0.5-point hairline under the row. A wide control goes on a line of its own under the texts, at
// the trailing edge, so the texts keep the row's width.
class PrefRow : public QWidget {
    Q_OBJECT
public:
    PrefRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
            QWidget* parent = nullptr);

    QLabel& titleLabel() const { return *title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

    static constexpr int kVerticalPadding = 12;
    static constexpr int kSpacing = 12;
    static constexpr int kTextSpacing = 3;
    static constexpr int kMinimumGap = 8;
    static constexpr qreal kHairline = 0.5;
    // A control wider than this goes under the texts rather than beside them.
    static constexpr int kWideControl = 110;

private:
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
    QWidget* trailing_;
};

// A column of rows with no spacing, as the cards and stacks of the pages hold them.
QVBoxLayout* prefColumn();

// A glass card (corner radius 16, no padding of its own) whose content gets 16 points of
// padding left and right.
GlassCard* makePrefCard(QWidget* content);
GlassCard* makePrefCard(QLayout* content);
inline constexpr int kPrefCardRadius = 16;
inline constexpr int kPrefCardSidePadding = 16;
// The empty space between the cards of a page.
inline constexpr int kPrefGap = 14;

// A switch of a preferences page, in the accent colour; its label is hidden on screen and
// names it for accessibility.
ToggleSwitch* makePrefSwitch(const QString& accessibleLabel);

// The colours the preferences window gives platform controls (labels, buttons, menus, fields):
// the dark glass whatever the desktop's own scheme is.
QPalette preferencesPalette(const QPalette& base);

}  // namespace sentrel
