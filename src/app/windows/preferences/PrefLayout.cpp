#include "app/windows/preferences/PrefLayout.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassToggleStyle.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"

namespace sentrel {
namespace {

// The header's bar of the section's tint, clipped to a rounded rectangle of radius 2.
class TintBar : public QWidget {
public:
    explicit TintBar(const QColor& tint) : tint_(tint) {
        setFixedSize(PrefSection::kBarWidth, PrefSection::kBarHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 2), tint_);
    }

private:
    QColor tint_;
};

// The 0.5-point line under a row, in the glass stroke colour.
class Hairline : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), PrefRow::kHairline), Palette::glassStroke());
    }
};

}  // namespace

PrefSection::PrefSection(const QString& title, const QColor& tint, QWidget* content,
                         QWidget* parent)
    : QScrollArea(parent), title_(title), tint_(tint), content_(content) {
    // The page scrolls over the window's background: nothing of the scroll area paints.
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, kHeaderBottom);
    header->setSpacing(8);
    header->addWidget(new TintBar(tint_), 0, Qt::AlignVCenter);
    titleLabel_ = makeText(title_, kTitleSize, QFont::Bold, Palette::textPrimary());
    header->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    column->addLayout(header);
    if (content_)
        column->addWidget(content_);
    column->addStretch(1);
    setWidget(page);
    page->setAutoFillBackground(false);  // setWidget turns it on
    // A shown scroll bar stands in the page's trailing padding rather than narrowing its cards,
    // so the rows keep their width when the page scrolls. Once only: giving the padding back when
    // the bar goes could make the page taller again and the bar come back, over and over.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, column, [this, column](int, int max) {
        if (max <= 0)
            return;
        const int bar = verticalScrollBar()->sizeHint().width();
        column->setContentsMargins(kPadding, kPadding, std::max(kPadding - bar, 0), kPadding);
    });
}

PrefRow::PrefRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                 QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    row->setSpacing(kSpacing);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(kTextSpacing);
    title_ = makeText(title, 13, QFont::Medium, Palette::textPrimary());
    // A wide control leaves a long title two lines rather than pushing past the card.
    title_->setWordWrap(true);
    texts->addWidget(title_);
    if (subtitle) {
        subtitle_ = makeText(*subtitle, 12, QFont::Normal, Palette::textSecondary());
        subtitle_->setWordWrap(true);
        texts->addWidget(subtitle_);
    }
    // The texts take the room the control leaves, with at least 8 points of flexible space
    // before the control (a spacer item gets no layout spacing of its own: the 12 points come
    // before the control). A control too wide to leave the texts a readable column goes on a
    // line of its own under them, at the trailing edge.
    row->addLayout(texts, 1);
    column->addLayout(row);
    const int controlWidth =
        trailing_ ? std::max(trailing_->sizeHint().width(), trailing_->minimumWidth()) : 0;
    if (controlWidth > kWideControl) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, kVerticalPadding);
        line->addStretch(1);
        line->addWidget(trailing_);
        column->addLayout(line);
    } else if (trailing_) {
        row->addSpacerItem(
            new QSpacerItem(kMinimumGap, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    column->addWidget(new Hairline);
}

QVBoxLayout* prefColumn() {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

GlassCard* makePrefCard(QWidget* content) {
    return new GlassCard(kPrefCardRadius, EdgeInsets{0, 0, 0, 0}, [content] {
        auto* padded = new QWidget;
        auto* layout = new QVBoxLayout(padded);
        layout->setContentsMargins(kPrefCardSidePadding, 0, kPrefCardSidePadding, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
        return padded;
    }());
}

GlassCard* makePrefCard(QLayout* content) {
    auto* holder = new QWidget;
    holder->setLayout(content);
    return makePrefCard(holder);
}

ToggleSwitch* makePrefSwitch(const QString& accessibleLabel) {
    auto* toggle = new ToggleSwitch(accessibleLabel);
    toggle->setLabelHidden(true);
    GlassToggleStyle{Palette::accent()}.apply(*toggle);
    return toggle;
}

QPalette preferencesPalette(const QPalette& base) {
    return popoverPalette(base);
}

}  // namespace sentrel
