/*
 * Builds the onboarding window's small views from shared glass, shadow and animation helpers. Each
 * animated view keeps a plain value (fill fraction, glow opacity, border or shadow amount) that an
 * animation writes through valueChanged; the setter stores it, refreshes the effect or overlay
 * that reads it, and repaints. When motion is suppressed, a state change jumps straight to its
 * target instead of starting the animation. The hero's glows are painted by a graphics effect
 * installed on the hero, which reads the hero's size and opacities at draw time; the blurred glow
 * images are cached by shape, blur and colour.
 */
#include "app/windows/onboarding/OnboardingBlocks.hpp"

#include <QFontDatabase>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "app/design/BorderOverlay.hpp"
#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassToggleStyle.hpp"
#include "app/design/ImageAssets.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/onboarding/OnboardingMotion.hpp"

namespace sentrel {
namespace {

// A filled circle of `diameter` (or a continuous rounded square of that side and `cornerRadius`)
// in `color`, blurred with a shadow radius of `blur`, on an image that leaves room for the blur;
// cached, since the glows never change shape.
const QImage& blurredShape(qreal diameter, qreal cornerRadius, qreal blur, const QColor& color) {
    // Keyed by diameter, corner radius and blur in tenths plus the colour's ARGB value: a diameter
    // of 86.44 gives 864, so sizes within the same tenth share one image. std::map nodes never
    // move, so references handed out earlier stay valid as entries are added.
    static std::map<std::tuple<int, int, int, QRgb>, QImage> cache;
    const auto key = std::make_tuple(static_cast<int>(std::lround(diameter * 10)),
                                     static_cast<int>(std::lround(cornerRadius * 10)),
                                     static_cast<int>(std::lround(blur * 10)), color.rgba());
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    // The padding on each side is the blur's extent rounded up, so the blurred edge fits inside
    // the image: a diameter of 180 with a padding of p gives a side of 180 + 2p.
    const int pad = static_cast<int>(std::ceil(shadowExtent(blur)));
    const int side = static_cast<int>(std::ceil(diameter)) + 2 * pad;
    // Only coverage matters here; the shape painted in black fills the alpha channel where it lies
    // and leaves 0 elsewhere.
    QImage mask(side, side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(pad, pad, diameter, diameter);
        if (cornerRadius > 0) {
            painter.fillPath(continuousRoundedRect(shape, cornerRadius), Qt::black);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(shape);
        }
    }
    const QImage blurred = blurAlpha(mask, blur / 2);
    // The image is filled with the colour, then DestinationIn scales every pixel by the blurred
    // mask's alpha, leaving the colour shaped and faded like the mask.
    QImage colored(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    colored.fill(color);
    {
        QPainter painter(&colored);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, blurred);
    }
    // emplace returns the new entry's iterator, so the caller gets the cached copy.
    return cache.emplace(key, std::move(colored)).first->second;
}

void drawGlow(QPainter& painter, QPointF centre, qreal diameter, qreal blur, const QColor& color,
              qreal opacity, qreal cornerRadius = 0) {
    // Zero or negative opacity skips both drawing and the cache lookup, so a switched-off glow
    // never builds an image.
    if (opacity <= 0)
        return;
    const QImage& image = blurredShape(diameter, cornerRadius, blur, color);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // The image includes the blur padding, so centring the whole image on `centre` puts the
    // shape's own centre there.
    painter.drawImage(QPointF(centre.x() - image.width() / 2.0, centre.y() - image.height() / 2.0),
                      image);
    painter.restore();
}

}  // namespace

// Draws the hero's two glows around it, beyond its own rectangle where they spread (a widget
// cannot paint outside itself; its effect can), so a window too short for the hero's full square
// does not cut the glow off.
// The glows follow the hero's own reveal (fade, move and scale) like the rest of it.
class HeroGlowEffect : public RevealEffect {
public:
    explicit HeroGlowEffect(MirelHeroView& hero) : RevealEffect(&hero), hero_(hero) {}

    // The effect's area is widened to a square reaching half the glow frame plus the outer blur's
    // extent from the centre: for a hero size of 100, 90 plus shadowExtent(20) each way. It is
    // shifted by the reveal's offset so the area moves with the drawing, and united with the base
    // rect so the hero itself stays covered.
    QRectF boundingRectFor(const QRectF& sourceRect) const override {
        const qreal reach = MirelHeroView::kFrameFactor * hero_.heroSize() / 2 +
                            shadowExtent(MirelHeroView::kOuterBlur);
        const QPointF centre = sourceRect.center();
        return RevealEffect::boundingRectFor(sourceRect)
            .united(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach)
                        .translated(offset()));
    }

protected:
    void draw(QPainter* painter) override {
        // A fully faded reveal draws neither the glows nor the hero.
        if (opacity() <= 0)
            return;
        const QPointF centre = QRectF(hero_.rect()).center();
        const qreal size = hero_.heroSize();
        painter->save();
        painter->setOpacity(painter->opacity() * opacity());
        // Offset first, then a scale about the hero's centre: translating to the centre, scaling
        // and translating back keeps the centre fixed, so at scale 0.9 a point 10 right of the
        // centre lands 9 right of it.
        painter->translate(offset());
        painter->translate(centre);
        painter->scale(scale(), scale());
        painter->translate(-centre);
        drawGlow(*painter, centre, MirelHeroView::kFrameFactor * size, MirelHeroView::kOuterBlur,
                 Palette::accent(), hero_.outerGlowOpacity());
        drawGlow(*painter, centre, MirelHeroView::kInnerFactor * size, MirelHeroView::kInnerBlur,
                 Palette::accent(), hero_.innerGlowOpacity());
        // The tile's own shadow; drawn here, since an effect on the tile inside this one would be
        // cut off at the tile's edge.
        drawGlow(*painter, centre, size, MirelHeroView::kTileShadowBlur, Palette::accent(),
                 MirelHeroView::kTileShadowOpacity, hero_.tileCornerRadius());
        painter->restore();
        // Drawn after the glows so the hero paints over them.
        RevealEffect::draw(painter);
    }

private:
    MirelHeroView& hero_;
};

namespace {

// The row goes into a GlassCard with the given radius and insets, and the card is padded sideways
// by `margin`.
QWidget* glassRow(QHBoxLayout* row, qreal radius, EdgeInsets insets, int margin) {
    return withSideMargins(new GlassCard(radius, insets, row), margin);
}

}  // namespace

QWidget* withSideMargins(QWidget* content, int margin) {
    // The box has no parent; whoever adds it to a layout takes ownership. addWidget reparents
    // `content` into the box, and vertical margins of 0 leave the height untouched.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, 0, margin, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

// ---- SpacedText ----

SpacedText::SpacedText(const QString& text, int size, const QColor& color, int lineSpacing,
                       QWidget* parent)
    : QLabel(parent), lineSpacing_(lineSpacing) {
    setFont(systemFont(size));
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Called last, after lineSpacing_ is set in the initialiser list, since the HTML wrapper reads
    // it.
    setPlainText(text);
}

void SpacedText::setPlainText(const QString& text) {
    // The label's own text is empty only before the first call, so the constructor always sets the
    // wrapper, even for empty text; later, the same text again is a no-op.
    if (text == plain_ && !this->text().isEmpty())
        return;
    plain_ = text;
    // The text is escaped: it is shown as it is, whatever characters it holds.
    setText(QStringLiteral("<div align=\"center\" style=\"line-height:%1px; "
                           "-qt-line-height-type:line-distance;\">%2</div>")
                .arg(lineSpacing_)
                .arg(text.toHtmlEscaped()));
}

// ---- OnboardingProgressBar ----

OnboardingProgressBar::OnboardingProgressBar(int step, int total, QWidget* parent)
    : QWidget(parent),
      step_(step),
      total_(total),
      spring_(new SpringAnimation(kSpringResponse, kSpringDamping, this)),
      shadow_(new ShadowEffect(this)) {
    // A fixed height with an expanding width: the 100 in sizeHint() is only a fallback, since
    // layouts stretch the bar.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setGraphicsEffect(shadow_);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFraction(value.toDouble()); });
    // Puts the fill at its target straight away, without a spring, so a new bar appears already
    // filled to its step.
    setFraction(targetFraction());
}

qreal OnboardingProgressBar::targetFraction() const {
    // A total of 0 or less gives an empty fill instead of a division by zero. Otherwise step 2 of
    // 4 gives 0.5, and step 5 of 4 or step -1 is clamped to 1 or 0.
    if (total_ <= 0)
        return 0;
    return std::clamp(static_cast<qreal>(step_) / total_, qreal(0), qreal(1));
}

void OnboardingProgressBar::setStep(int step) {
    // An unchanged step returns early, so a running spring is not restarted.
    if (step == step_)
        return;
    step_ = step;
    spring_->stop();
    if (motionSuppressed(*this)) {
        setFraction(targetFraction());
        return;
    }
    // The spring starts from the fraction drawn now, so a step change mid-animation continues from
    // where the fill is rather than jumping.
    spring_->setStartValue(fraction_);
    spring_->setEndValue(targetFraction());
    spring_->start();
}

void OnboardingProgressBar::setFraction(qreal fraction) {
    fraction_ = fraction;
    updateShadow();
    update();
}

void OnboardingProgressBar::updateShadow() {
    // The shadow is a capsule around the drawn fill, so it is rebuilt whenever the fraction or the
    // width changes: at width 300 and fraction 0.5 it covers the first 150 points.
    const QRectF fill(0, 0, std::max<qreal>(0, fraction_ * width()), height());
    shadow_->setLayers({ShadowLayer{withOpacity(Palette::accent(), kShadowOpacity), kShadowRadius,
                                    QPointF(0, 0), capsule(fill)}});
}

QSize OnboardingProgressBar::sizeHint() const {
    return {100, kHeight};
}

void OnboardingProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShadow();
}

void OnboardingProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    painter.fillPath(capsule(track), Palette::glassFill());
    strokeCapsuleBorder(painter, track, Palette::glassStroke(), kTrackBorderWidth);
    // A fraction below 0 draws no fill at all; the track and its border are already drawn before
    // the early return.
    const qreal width = std::max<qreal>(0, fraction_ * track.width());
    if (width <= 0)
        return;
    const QRectF fill(track.left(), track.top(), width, track.height());
    // The gradient spans the fill, not the track, so both of its end colours show at any fill
    // width.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, colorFromHex(u"8B5CF6"));
    gradient.setColorAt(1, colorFromHex(u"6D28D9"));
    painter.fillPath(capsule(fill), gradient);
}

// ---- OnboardingStepLabel ----

OnboardingStepLabel::OnboardingStepLabel(int step, int total, QWidget* parent) : QLabel(parent) {
    // The system's fixed-pitch font, sized in pixels rather than points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kTextSize);
    font.setWeight(QFont::Medium);
    setFont(font);
    setTextFormat(Qt::PlainText);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, Palette::textTertiary());
    setPalette(colors);
    setStep(step, total);
}

void OnboardingStepLabel::setStep(int step, int total) {
    // The qint64 casts pick QString::arg's integer overload; step 2 and total 4 give "Step 2 of 4"
    // in the translated wording.
    setText(tr("Step %1 of %2").arg(static_cast<qint64>(step)).arg(static_cast<qint64>(total)));
}

// ---- MirelHeroView ----

class MirelHeroView::Tile : public QWidget {
public:
    Tile(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
        // The side is rounded to whole pixels; size 100 gives a 100-pixel tile.
        const int side = static_cast<int>(std::lround(size));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        // Matches tileCornerRadius(), so the tile's shadow drawn by the hero's effect has the same
        // outline. For size 100 the radius is 28 and the centred image 60 wide.
        const qreal radius = 0.28 * size_;
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0, colorFromHex(u"2D1F7A"));
        gradient.setColorAt(1, colorFromHex(u"1C1B2E"));
        fillRoundedRect(painter, bounds, radius, gradient);
        strokeRoundedRectBorder(painter, bounds, radius, Palette::glassStroke(), 1);
        const qreal image = kImageFactor * size_;
        QRectF imageFrame(0, 0, image, image);
        imageFrame.moveCenter(bounds.center());
        drawTemplateImage(painter, QString::fromLatin1(kImageName), imageFrame, Qt::white);
    }

private:
    qreal size_;
};

MirelHeroView::~MirelHeroView() {
    setGraphicsEffect(nullptr);
}

MirelHeroView::MirelHeroView(qreal size, QWidget* parent)
    : QWidget(parent),
      size_(size),
      pulse_(new RepeatingReversingAnimation(kPulseHalfPeriodSeconds, easeInOutCurve(), this)),
      tile_(new Tile(size, this)) {
    // For size 100 the view is 180 wide and at most 180 high, and the tile starts at (40, 40).
    const int side = static_cast<int>(std::lround(kFrameFactor * size));
    // The view is the glow's square; where a window is too short for it, it gives up height
    // down to the tile's, and the glow still shows in full around it.
    setFixedWidth(side);
    setMinimumHeight(tile_->height());
    setMaximumHeight(side);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    resize(side, side);
    tile_->move((side - tile_->width()) / 2, (side - tile_->height()) / 2);
    // The widget takes ownership of the effect, which paints the glows.
    setGraphicsEffect(new HeroGlowEffect(*this));
    pulse_->setStartValue(kOuterGlowOff);
    pulse_->setEndValue(kOuterGlowOn);
    // The glows are drawn by the effect, not by paintEvent, so each pulse value must ask the
    // effect to repaint.
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        outerOpacity_ = value.toDouble();
        graphicsEffect()->update();
    });
    // Reduce motion switched on while the glow pulses: it holds the bright value from then on.
    connect(&ReduceMotion::instance(), &ReduceMotion::changed, this, [this](bool on) {
        // Turning reduce motion off does nothing here; the pulse stays stopped until the view is
        // rebuilt.
        if (on && glowing_) {
            pulse_->stop();
            outerOpacity_ = kOuterGlowOn;
            graphicsEffect()->update();
        }
    });
}

qreal MirelHeroView::innerGlowOpacity() const {
    // No animation: the inner glow sits at its off value until the first show, then at its on
    // value.
    return glowing_ ? kInnerGlowOn : kInnerGlowOff;
}

bool MirelHeroView::isPulsing() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

void MirelHeroView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Recentres the tile when the layout gives up height: at height 120 with side 180 and tile
    // 100, the tile moves to (40, 10).
    tile_->move((width() - tile_->width()) / 2, (height() - tile_->height()) / 2);
}

QRectF MirelHeroView::tileRect() const {
    return QRectF(tile_->geometry());
}

QRectF MirelHeroView::imageRect() const {
    // The same geometry Tile::paintEvent draws the image into, given in the hero's coordinates.
    const qreal image = kImageFactor * size_;
    QRectF frame(0, 0, image, image);
    frame.moveCenter(tileRect().center());
    return frame;
}

QSize MirelHeroView::sizeHint() const {
    const int side = static_cast<int>(std::lround(kFrameFactor * size_));
    return {side, side};
}

void MirelHeroView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // glowing_ is set once, on the first show; later shows after a hide leave the pulse and
    // opacities as they are.
    if (glowing_)
        return;
    glowing_ = true;
    // Under reduce motion at first show, the outer glow is set bright and the pulse never starts.
    if (reduceMotion()) {
        outerOpacity_ = kOuterGlowOn;
        graphicsEffect()->update();
        return;
    }
    pulse_->start();
}

// ---- PermissionStatusRow ----

class PermissionStatusRow::Circle : public QWidget {
public:
    // Created without a parent; adding it to the row's layout reparents it. It reads its colours
    // and symbol from the row at each paint.
    explicit Circle(PermissionStatusRow& row) : row_(row) {
        setFixedSize(kCircleSize, kCircleSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(row_.circleColor());
        painter.drawEllipse(QRectF(rect()));
        drawSymbol(painter, row_.symbol(), QRectF(rect()).center(), kSymbolSize, QFont::Bold,
                   row_.symbolColor());
    }

private:
    PermissionStatusRow& row_;
};

PermissionStatusRow::PermissionStatusRow(const QString& title, bool granted, QWidget* parent)
    : QWidget(parent), granted_(!granted) {
    circle_ = new Circle(*this);
    title_ = makeText(title, kTitleSize, QFont::Medium, Palette::textSecondary());
    title_->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(circle_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    setGranted(granted);
}

void PermissionStatusRow::setGranted(bool granted) {
    if (granted == granted_)
        return;
    granted_ = granted;
    QPalette colors = title_->palette();
    colors.setColor(QPalette::WindowText,
                    granted_ ? Palette::textPrimary() : Palette::textSecondary());
    title_->setPalette(colors);
    // The title repaints from its palette change; the circle reads granted_ at paint time, so it
    // must be asked to repaint.
    circle_->update();
}

QString PermissionStatusRow::symbol() const {
    return granted_ ? QStringLiteral("checkmark") : QStringLiteral("xmark");
}

QColor PermissionStatusRow::symbolColor() const {
    return granted_ ? Palette::success() : Palette::textTertiary();
}

QColor PermissionStatusRow::circleColor() const {
    return granted_ ? withOpacity(Palette::success(), 0.2) : Palette::glassFill();
}

// ---- FeatureBullet ----

FeatureBullet::FeatureBullet(const QString& icon, const QString& text, QWidget* parent)
    : QWidget(parent) {
    auto* badge = new GlassIconBadge(icon, 32, 14, Palette::accent(), false);
    auto* label = makeText(text, 14, QFont::Medium, Palette::textPrimary());
    label->setWordWrap(true);
    // The row layout has no parent; GlassCard takes it over inside glassRow().
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(glassRow(row, 12, EdgeInsets{12, 16, 12, 16}, kOuterMargin));
}

// ---- ModeCard ----

ModeCard::ModeCard(const QString& icon, const QColor& tint, const QString& title,
                   const QString& description, Binding isOn, QWidget* parent)
    : QWidget(parent),
      tint_(tint),
      isOn_(std::move(isOn)),
      shadow_(new ShadowEffect(this)),
      borderTransition_(new QVariantAnimation(this)),
      shadowSpring_(new SpringAnimation(kSpringResponse, kSpringDamping, this)) {
    // An empty getter counts as off, here and in refresh().
    shownOn_ = isOn_.get ? isOn_.get() : false;

    badge_ = new GlassIconBadge(icon, kBadgeSize, kBadgeIconSize, tint_, shownOn_);
    title_ = makeText(title, kTitleSize, QFont::DemiBold, Palette::textPrimary());
    description_ = makeText(description, kDescriptionSize, QFont::Normal, Palette::textSecondary());
    description_->setWordWrap(true);
    toggle_ = GlassToggleStyle{tint_}.makeSwitch(title, shownOn_);
    // The click writes through the setter, then refresh() reads the value back through the getter,
    // so the card shows what the binding holds even when the setter did not store `checked`.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (isOn_.set)
            isOn_.set(checked);
        refresh();
    });

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addWidget(textStack(title_, description_, kTextSpacing), 1, Qt::AlignVCenter);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    card_ = new GlassCard(kCornerRadius, EdgeInsets{14, 16, 14, 16}, row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kOuterMargin, 0, kOuterMargin, 0);
    layout->addWidget(card_);
    // The overlay asks for borderColor() at each paint and is raised above the card so the tinted
    // edge lies over the glass.
    edge_ = new BorderOverlay(*this, kCornerRadius, kBorderWidth, [this] { return borderColor(); });
    edge_->raise();
    setGraphicsEffect(shadow_);

    borderTransition_->setDuration(kBorderMilliseconds);
    borderTransition_->setEasingCurve(easeInOutCurve());
    connect(borderTransition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setBorderAmount(value.toDouble()); });
    connect(shadowSpring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setShadowAmount(value.toDouble()); });
    // The starting look is set directly, with no animation; resizeEvent later recomputes the
    // shadow once the card has real geometry.
    setBorderAmount(shownOn_ ? 1 : 0);
    setShadowAmount(shownOn_ ? 1 : 0);
}

void ModeCard::refresh() {
    const bool on = isOn_.get ? isOn_.get() : false;
    // The switch is set on every call, even when the card's look is already current, so an
    // external change to the binding also reaches the switch.
    showSwitchState(*toggle_, on);
    if (on == shownOn_)
        return;
    shownOn_ = on;
    badge_->setGlow(on);
    // Both animations stop before restarting from the current amounts, so switching back
    // mid-transition reverses from where the edge and shadow are.
    borderTransition_->stop();
    shadowSpring_->stop();
    const qreal target = on ? 1 : 0;
    if (motionSuppressed(*this)) {
        setBorderAmount(target);
        setShadowAmount(target);
        return;
    }
    borderTransition_->setStartValue(borderAmount_);
    borderTransition_->setEndValue(target);
    borderTransition_->start();
    shadowSpring_->setStartValue(shadowAmount_);
    shadowSpring_->setEndValue(target);
    shadowSpring_->start();
}

QColor ModeCard::borderColor() const {
    // Clamped because a spring can overshoot past 0 or 1: an amount of 1 gives the tint at 0.4
    // opacity, and 1.1 still gives 0.4.
    return withOpacity(tint_, kBorderOpacity * std::clamp<qreal>(borderAmount_, 0, 1));
}

QColor ModeCard::shadowColor() const {
    return withOpacity(tint_, kShadowOpacity * std::clamp<qreal>(shadowAmount_, 0, 1));
}

void ModeCard::setBorderAmount(qreal amount) {
    borderAmount_ = amount;
    edge_->update();
}

void ModeCard::setShadowAmount(qreal amount) {
    shadowAmount_ = amount;
    // The shadow of the card's shape, beside the 32-point margins.
    const QRectF cardRect = QRectF(card_->geometry());
    // The card's geometry excludes the widget's side margins, so the shadow follows the glass card
    // itself, in this widget's coordinates.
    shadow_->setLayers({ShadowLayer{shadowColor(), kShadowRadius, QPointF(0, 0),
                                    continuousRoundedRect(cardRect, kCornerRadius)}});
}

void ModeCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay tracks the card's geometry, and the shadow is rebuilt at the current amount
    // since its shape depends on the card's size.
    edge_->setGeometry(card_->geometry());
    setShadowAmount(shadowAmount_);
}

// ---- HintRow ----

HintRow::HintRow(const QString& icon, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* symbol = new SymbolImage(icon, kSymbolSize, QFont::Normal, Palette::accent());
    auto* symbolBox = new QWidget;
    // A fixed 20-point box centres every symbol in the same column, so the texts of stacked hint
    // rows line up whatever each symbol's width.
    symbolBox->setFixedWidth(kSymbolWidth);
    auto* symbolLayout = new QHBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addWidget(symbol, 0, Qt::AlignCenter);
    text_ = makeText(text, kTextSize, QFont::Normal, Palette::textSecondary());
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(symbolBox, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(glassRow(row, 12, EdgeInsets{10, 14, 10, 14}, kOuterMargin));
}

}  // namespace sentrel
