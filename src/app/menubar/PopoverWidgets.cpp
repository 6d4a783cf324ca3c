#include "app/menubar/PopoverWidgets.hpp"

#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/ImageAssets.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/Typography.hpp"

namespace sentrel {
namespace {

// The platform's separator colour in a dark scheme.
constexpr qreal kSeparatorOpacity = 0.1;
// Platform controls on the glass: a raised dark violet face and a dim placeholder.
constexpr const char* kControlFace = "2A2940";
constexpr qreal kPlaceholderOpacity = 0.25;

void setForeground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

}  // namespace

QLabel* makeText(const QString& text, int size, QFont::Weight weight, const QColor& color,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size, weight));
    setForeground(*label, color);
    return label;
}

void showSwitchState(QAbstractButton& toggle, bool on) {
    // Setting the state a switch already shows still redraws it at once, stopping its slide.
    if (toggle.isChecked() == on)
        return;
    const QSignalBlocker blocker(&toggle);
    toggle.setChecked(on);
}

QWidget* textStack(QLabel* title, QLabel* detail, int spacing) {
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(title);
    column->addWidget(detail);
    return stack;
}

QSpacerItem* flexibleSpace(int minimum, int rowSpacing) {
    return new QSpacerItem(minimum + rowSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QColor systemRed() {
    return colorFromHex(u"FF453A");
}

QPalette popoverPalette(const QPalette& base) {
    QPalette palette = base;
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        palette.setColor(role, Palette::textPrimary());
    }
    palette.setColor(QPalette::Window, Palette::background());
    palette.setColor(QPalette::Button, colorFromHex(QString::fromLatin1(kControlFace)));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText,
                     withOpacity(Palette::textPrimary(), kPlaceholderOpacity));
    palette.setColor(QPalette::ToolTipBase, Palette::surface());
    palette.setColor(QPalette::ToolTipText, Palette::textPrimary());
    return palette;
}

// ---- PopoverDivider ----

PopoverDivider::PopoverDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PopoverDivider::sizeHint() const {
    return {0, kThickness};
}

void PopoverDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::glassStroke());
    painter.fillRect(rect(), withOpacity(QColor(Qt::white), kSeparatorOpacity));
}

// ---- FlowText ----

FlowText::FlowText(int size, const QColor& color, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(systemFont(size));
    setForeground(*this, color);
    updateAlignment();
}

void FlowText::setFlowText(const QString& text) {
    if (text == this->text())
        return;
    setText(text);
    updateAlignment();
}

void FlowText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateAlignment();
}

void FlowText::updateAlignment() {
    const bool fits = fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
    const Qt::Alignment alignment = (fits ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignTop;
    if (alignment != this->alignment())
        setAlignment(alignment);
}

// ---- PlainTextButton ----

PlainTextButton::PlainTextButton(const QString& text, const QFont& font, const QColor& color,
                                 QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

QSize PlainTextButton::minimumSizeHint() const {
    return sizeHint();
}

void PlainTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (showsFocusRing(*this))
        drawFocusRing(painter, rect(), 4, palette().color(QPalette::Highlight));
}

// ---- SymbolImage ----

SymbolImage::SymbolImage(const QString& symbol, int pointSize, QFont::Weight weight,
                         const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize), weight_(weight), color_(color) {
    const int side = static_cast<int>(std::ceil(symbolBoxSide(pointSize_)));
    setFixedSize(side, side);
}

void SymbolImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, symbol_, QRectF(rect()).center(), pointSize_, weight_, color_);
}

// ---- HeaderBadge ----

HeaderBadge::HeaderBadge(QWidget* parent) : QWidget(parent), glow_(new ShadowEffect(this)) {
    setFixedSize(kSize, kSize);
    // The glow of everything the badge draws, at the glow colour's own opacity.
    glow_->setLayers({ShadowLayer{Palette::accentGlow(), kGlowRadius, {}, {}}});
    setGraphicsEffect(glow_);
}

void HeaderBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, kSize, kSize);
    fillRoundedRect(painter, tile, kCornerRadius, withOpacity(Palette::accent(), kFillOpacity));
    strokeRoundedRectBorder(painter, tile, kCornerRadius,
                            withOpacity(Palette::accent(), kBorderOpacity), kBorderWidth);
    const QRectF image((kSize - kImageSize) / 2.0, (kSize - kImageSize) / 2.0, kImageSize,
                       kImageSize);
    drawTemplateImage(painter, QString::fromLatin1(kImageName), image, QColor(Qt::white));
}

// ---- CardButton ----

CardButton::CardButton(GlassCard* face, QWidget* parent) : QAbstractButton(parent), face_(face) {
    setFocusPolicy(Qt::TabFocus);
    // The card is only the face: every click lands on the button.
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face_);
}

void CardButton::paintEvent(QPaintEvent*) {
    if (!showsFocusRing(*this))
        return;
    QPainter painter(this);
    drawFocusRing(painter, rect(), face_->cornerRadius(), palette().color(QPalette::Highlight));
}

// ---- CustomSecondsField ----

CustomSecondsField::CustomSecondsField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(systemFont(kTextSize));
    setTextMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, Palette::textPrimary());
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setFixedWidth(kWidth);
}

void CustomSecondsField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = rect();
        fillRoundedRect(painter, plate, kCornerRadius, Palette::glassFill());
        strokeRoundedRectBorder(painter, plate, kCornerRadius,
                                withOpacity(Palette::accent(), kBorderOpacity), kBorderWidth);
    }
    QLineEdit::paintEvent(event);
}

void CustomSecondsField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    Q_EMIT cameOnScreen();
}

// ---- RoundedClipEffect ----

RoundedClipEffect::RoundedClipEffect(qreal radius, QObject* parent)
    : QGraphicsEffect(parent), radius_(radius) {}

void RoundedClipEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    if (source.isNull())
        return;
    // A painter's clip path has hard edges; masking an image with the antialiased shape does not.
    if (source.cacheKey() != cachedKey_ || cached_.isNull()) {
        const qreal dpr = source.devicePixelRatio();
        QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter masker(&image);
        masker.setRenderHint(QPainter::Antialiasing);
        masker.fillPath(
            continuousRoundedRect(QRectF(QPointF(), source.deviceIndependentSize()), radius_),
            Qt::black);
        masker.setCompositionMode(QPainter::CompositionMode_SourceIn);
        masker.drawPixmap(0, 0, source);
        masker.end();
        cached_ = std::move(image);
        cachedKey_ = source.cacheKey();
    }
    painter->drawImage(offset, cached_);
}

}  // namespace sentrel
