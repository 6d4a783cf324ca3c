/*
 * Builds the onboarding's welcome, camera, modes and completion pages, plus the completion check
 * mark. Each page is a vertical column whose stretches centre its content, with a primary button
 * near the bottom. The welcome and completion pages bring their elements in through
 * OnboardingReveal springs with delays staggered by 0.1 s; on completion, CompletionReveal sets
 * one flag after another, and each flag reveals its group. The camera page takes its state and
 * buttons from an OnboardingCameraPage view model. The modes and completion pages redraw on a
 * queued call after settings or camera presence announce a change.
 */
#include "app/windows/onboarding/OnboardingPages.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <span>

#include "app/design/Color.hpp"
#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/GlassPrimaryButton.hpp"
#include "app/design/GlassSecondaryButton.hpp"
#include "app/design/GlassSegmentedControl.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/ShadowEffect.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/CameraAccessHelp.hpp"
#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/onboarding/OnboardingBlocks.hpp"
#include "app/windows/onboarding/OnboardingMotion.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/settings/TimerSelection.hpp"
#include "core/viewmodels/OnboardingCameraPage.hpp"
#include "core/viewmodels/OnboardingTexts.hpp"

namespace sentrel {

using namespace onboarding_text;

namespace {

constexpr int kPageMargin = 32;
// Room around a primary button for its shadow.
constexpr int kButtonShadowRoom = 16;
constexpr int kTextMargin = 40;

// Every string on these pages goes through onboardingWording, so it reads as Linux wording.
QString text(std::string_view coreText) {
    return onboardingWording(coreText);
}

// A page title: bold, primary, centred.
QLabel* titleText(std::string_view title, int size) {
    auto* label = makeText(text(title), size, QFont::Bold, Palette::textPrimary());
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A centred body text that wraps onto as many lines as it needs, 4 points between its lines.
SpacedText* bodyText(const QString& body, int size) {
    return new SpacedText(body, size, Palette::textSecondary(), 4);
}

// `content` inside a box with `sides` points of margin left and right.
QWidget* padded(QWidget* content, int sides, Qt::Alignment alignment = {}) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(sides, 0, sides, 0);
    layout->setSpacing(0);
    layout->addWidget(content, 0, alignment);
    return box;
}

// Items are stacked edge to edge with only `spacing` between them, which the pages use for title
// and body pairs.
QWidget* column(std::initializer_list<QWidget*> items, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items)
        layout->addWidget(item);
    return box;
}

QVBoxLayout* pageColumn(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Animation is off whenever motion is suppressed for this widget.
bool animates(const QWidget& widget) {
    return !motionSuppressed(widget);
}

// A scroll area for a page's content, see-through on the page's glass.
QScrollArea* glassScrollArea(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll bar sits on the dark glass whatever the desktop's own scheme is.
    scroll->verticalScrollBar()->setPalette(popoverPalette(scroll->verticalScrollBar()->palette()));
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

// ---- Welcome ----

OnboardingStep1Welcome::OnboardingStep1Welcome(std::function<void()> advance, QWidget* parent)
    : QWidget(parent), advance_(std::move(advance)) {
    auto* hero = new MirelHeroView(100);
    auto* title = titleText(kWelcomeTitle, 28);
    // The subtitle sits 40 points in from each side so its wrapped lines stay narrower than the
    // page.
    auto* subtitle = padded(bodyText(text(kWelcomeSubtitle), 16), kTextMargin);
    auto* features = new QWidget;
    auto* featureColumn = new QVBoxLayout(features);
    featureColumn->setContentsMargins(0, 0, 0, 0);
    featureColumn->setSpacing(10);
    for (const auto& bullet : kFeatureBullets)
        featureColumn->addWidget(new FeatureBullet(text(bullet.icon), text(bullet.text)));
    // Like every page button here, it calls its callback only when one was given; an empty
    // std::function does nothing.
    button_ = new GlassPrimaryButton(text(kGetStarted), QStringLiteral("arrow.right"),
                                     Palette::accent(), true, [this] {
                                         if (advance_)
                                             advance_();
                                     });
    // The button's box leaves room above and below for its shadow (radius 12, 3 down), which
    // would otherwise be cut flat at the box's edges; the room above is also the least gap to the
    // last feature card when the page is full.
    auto* buttonBox = padded(button_, kPageMargin);
    // This replaces padded's zero top and bottom with 16 points each for the shadow.
    buttonBox->layout()->setContentsMargins(kPageMargin, kButtonShadowRoom, kPageMargin,
                                            kButtonShadowRoom);

    auto* layout = pageColumn(this);
    layout->addStretch(1);
    layout->addWidget(hero, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(subtitle);
    layout->addSpacing(32);
    layout->addWidget(features);
    layout->addStretch(1);
    layout->addWidget(buttonBox);
    // 32 minus the 16 points of shadow room leaves the visible gap under the button at 32, the
    // same as the page margin.
    layout->addSpacing(32 - kButtonShadowRoom);

    using Motion = OnboardingReveal::Motion;
    // The delays run 0.1 to 0.5 s, top to bottom. The hero does not move and only grows from 0.7,
    // while the other elements rise by 10 to 16 points at full size.
    reveals_ = {
        new OnboardingReveal(*hero, Motion{0, 0.7, 0.6, 0.7, 0.1}),
        new OnboardingReveal(*title, Motion{16, 1, 0.5, 0.8, 0.2}),
        new OnboardingReveal(*subtitle, Motion{12, 1, 0.5, 0.8, 0.3}),
        new OnboardingReveal(*features, Motion{10, 1, 0.5, 0.8, 0.4}),
        new OnboardingReveal(*buttonBox, Motion{10, 1, 0.5, 0.8, 0.5}),
    };
}

OnboardingStep1Welcome::~OnboardingStep1Welcome() = default;

void OnboardingStep1Welcome::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The reveal plays on the first show only; later shows leave every element as it is.
    if (appeared_)
        return;
    appeared_ = true;
    for (OnboardingReveal* reveal : reveals_)
        reveal->setAppeared(true, animates(*this));
}

// ---- Camera ----

OnboardingStep2Camera::OnboardingStep2Camera(std::function<void()> advance,
                                             OnboardingEnvironment environment, QWidget* parent)
    : QWidget(parent), advance_(std::move(advance)), env_(std::move(environment)) {
    // The view model starts from the authorization status read now and hands its answers to the
    // main executor.
    model_ = OnboardingCameraPage::make(env_.cameraAccess, env_.main,
                                        env_.cameraAccess.authorizationStatus());

    auto* badge =
        new GlassIconBadge(QStringLiteral("camera.fill"), 72, 30, Palette::accent(), true);
    auto* title = titleText(kCameraTitle, 26);
    auto* body = padded(bodyText(text(kCameraBody), 15), kTextMargin);

    // The row shows granted or not from the model, and render() keeps it current.
    row_ = new PermissionStatusRow(text(kCameraRowTitle), model_->isGranted());
    hint_ = new QWidget;
    auto* hintText =
        makeText(text(kCameraBlockedHint), 12, QFont::Normal, Palette::textSecondary());
    hintText->setWordWrap(true);
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(10);
    hintRow->addWidget(
        new SymbolImage(QStringLiteral("info.circle"), 13, QFont::Normal, Palette::warning()), 0,
        Qt::AlignVCenter);
    hintRow->addWidget(hintText, 1, Qt::AlignVCenter);
    auto* hintColumn = new QVBoxLayout(hint_);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(12);
    hintColumn->addWidget(new PopoverDivider);
    hintColumn->addLayout(hintRow);
    // What to do, once "Open Settings" asks: the video group, which no settings panel grants.
    accessHelp_ = new CameraAccessHelp;
    accessHelp_->hide();
    hintColumn->addWidget(accessHelp_);
    auto* cardColumn = new QVBoxLayout;
    cardColumn->setSpacing(12);
    cardColumn->addWidget(row_);
    cardColumn->addWidget(hint_);
    auto* card = padded(new GlassCard(16, EdgeInsets{14, 16, 14, 16}, cardColumn), kPageMargin);

    auto* buttons = new QWidget;
    buttonColumn_ = new QVBoxLayout(buttons);
    buttonColumn_->setContentsMargins(0, 0, 0, 0);
    buttonColumn_->setSpacing(10);

    auto* layout = pageColumn(this);
    layout->addStretch(1);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(28);
    layout->addWidget(column({title, body}, 10));
    layout->addSpacing(32);
    layout->addWidget(card);
    layout->addSpacing(28);
    layout->addWidget(buttons);
    layout->addSpacing(32);

    // Every model change redraws the page. The connection is kept in modelChanged_ on the page.
    modelChanged_ = model_->changed.connect([this] { render(); });
    // Back from the desktop's settings: any window of the application taking the focus reads the
    // permission again.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // A null window means the focus left the application, so only gaining focus triggers a
        // fresh read.
        if (window)
            model_->refreshPermissionStatus();
    });
    // The first render builds the status, the hint and the first set of buttons.
    render();
}

OnboardingStep2Camera::~OnboardingStep2Camera() = default;

std::vector<QAbstractButton*> OnboardingStep2Camera::buttons() const {
    return buttons_;
}

void OnboardingStep2Camera::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring the window. Only a show
    // the application itself makes, such as moving to this page, reads the permission again.
    if (!event->spontaneous())
        model_->refreshPermissionStatus();
}

void OnboardingStep2Camera::openCameraSettings() {
    accessHelp_->show();
    // When no privacy link is available, the help text is shown and no settings panel opens.
    if (const auto link = env_.cameraPrivacy.cameraPrivacyLink())
        env_.cameraPrivacy.open(*link);
}

void OnboardingStep2Camera::render() {
    row_->setGranted(model_->isGranted());
    // The blocked hint with its help is visible only while the model reports access as blocked.
    hint_->setVisible(model_->isBlocked());

    // The buttons are made again only when they change: a refresh that finds the same state
    // (every focus change brings one) keeps them, and the keyboard focus on them.
    auto wanted = model_->buttons();
    // The non-empty check makes sure the first call builds the buttons even when the wanted list
    // equals the initial, empty shownButtons_.
    if (wanted == shownButtons_ && !buttons_.empty())
        return;
    shownButtons_ = wanted;
    // deleteLater waits for the event loop, so a box whose button click led here is not destroyed
    // while its handler runs. Hiding takes each box out of sight and out of the layout at once.
    for (QWidget* box : buttonBoxes_)
        box->deleteLater();
    for (QWidget* box : buttonBoxes_)
        box->hide();
    buttonBoxes_.clear();
    buttons_.clear();
    for (const auto& entry : wanted) {
        std::function<void()> action;
        // Each button gets one of three callbacks, chosen by the model's action for it.
        switch (entry.action) {
            case OnboardingCameraAction::advance:
                action = [this] {
                    if (advance_)
                        advance_();
                };
                break;
            case OnboardingCameraAction::openCameraSettings:
                action = [this] { openCameraSettings(); };
                break;
            case OnboardingCameraAction::requestCameraAccess:
                action = [this] { model_->requestCameraAccess(); };
                break;
        }
        QAbstractButton* button = nullptr;
        if (entry.kind == OnboardingCameraButton::Kind::primary) {
            std::optional<QString> icon;
            if (entry.icon)
                icon = text(*entry.icon);
            // A success tint draws the primary button in the success colour; any other tint uses
            // the accent.
            button = new GlassPrimaryButton(text(entry.label), icon,
                                            entry.tint == OnboardingCameraButton::Tint::success
                                                ? Palette::success()
                                                : Palette::accent(),
                                            true, std::move(action));
        } else {
            button = new GlassSecondaryButton(text(entry.label), true, std::move(action));
        }
        // Each button takes its enabled state from its entry.
        button->setEnabled(entry.enabled);
        auto* box = padded(button, kPageMargin);
        buttonColumn_->addWidget(box);
        buttonBoxes_.push_back(box);
        buttons_.push_back(button);
    }
}

// ---- Modes ----

OnboardingStep4Modes::OnboardingStep4Modes(std::function<void()> advance,
                                           OnboardingEnvironment environment, QWidget* parent)
    : QWidget(parent),
      advance_(std::move(advance)),
      env_(std::move(environment)),
      modes_(env_.settings) {
    // The mode cards' lambdas capture this reference, which relies on the settings outliving the
    // page, as the environment requires.
    SettingsManager& settings = env_.settings;
    auto* scrolled = new QWidget;
    auto* content = new QVBoxLayout(scrolled);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(16);
    content->addWidget(
        new GlassIconBadge(QStringLiteral("slider.horizontal.3"), 48, 22, Palette::accent(), true),
        0, Qt::AlignHCenter);
    content->addSpacing(12);
    permissions_ = new QPushButton(text(kSetUpActionPermissions));
    // Neither auto-default nor default, so Return does not press this button.
    permissions_->setAutoDefault(false);
    permissions_->setDefault(false);
    permissions_->setFont(systemFont(13));
    permissions_->setPalette(popoverPalette(permissions_->palette()));
    connect(permissions_, &QPushButton::clicked, this,
            [this] { env_.actions.checkAutomationPermissions(); });
    content->addWidget(permissions_, 0, Qt::AlignHCenter);
    content->addSpacing(12);
    content->addWidget(column(
        {titleText(kModesTitle, 26), padded(bodyText(text(kModesBody), 15), kTextMargin)}, 10));
    content->addSpacing(28);

    // Each card reads and writes its mode through the getter and setter pair, straight on the
    // settings.
    watch_ = new ModeCard(QStringLiteral("playpause.fill"), Palette::accent(), text(kWatchTitle),
                          text(kWatchDescription),
                          {[&settings] { return settings.watchModeEnabled.get(); },
                           [&settings](bool on) { settings.watchModeEnabled = on; }});
    shield_ = new ModeCard(QStringLiteral("shield.fill"), Palette::success(), text(kShieldTitle),
                           text(kShieldDescription),
                           {[&settings] { return settings.shieldModeEnabled.get(); },
                            [&settings](bool on) { settings.shieldModeEnabled = on; }});

    QWidget* timerCard = buildTimerCard();
    content->addWidget(column({watch_, shield_, timerCard}, 10));
    content->addSpacing(16);

    auto* scroll = glassScrollArea(scrolled);

    // The label comes from modes_ and is set again on each render, since it can change with the
    // choices.
    continue_ = new GlassPrimaryButton(text(modes_.continueLabel()), QStringLiteral("arrow.right"),
                                       Palette::accent(), true, [this] {
                                           if (advance_)
                                               advance_();
                                       });
    auto* layout = pageColumn(this);
    layout->addWidget(scroll, 1);
    layout->addSpacing(12);
    layout->addWidget(padded(continue_, kPageMargin));
    layout->addSpacing(12);

    // The subscription is kept in subscriptions_ on the page; each announcement only schedules a
    // render.
    settings.objectWillChange.connect([this] { scheduleRender(); }).store(subscriptions_);
    // Renders once so the cards, the timer and the label match the settings before any change.
    render();
}

// The departure timer's card: its heading and the first three timer choices.
QWidget* OnboardingStep4Modes::buildTimerCard() {
    auto* timerTitle = makeText(text(kTimerTitle), 14, QFont::DemiBold, Palette::textPrimary());
    auto* timerDetail =
        makeText(text(kTimerDescription), 12, QFont::Normal, Palette::textSecondary());
    timerDetail->setWordWrap(true);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(
        new GlassIconBadge(QStringLiteral("timer"), 32, 14, Palette::warning(), false), 0,
        Qt::AlignVCenter);
    heading->addWidget(textStack(timerTitle, timerDetail, 2), 1, Qt::AlignVCenter);
    QList<GlassSegmentedControl::Option> options;
    // The first three of kTimerOptions become segments, each carrying its integer value as a
    // QVariant.
    for (const TimerOption& option : std::span(kTimerOptions).first(3))
        options.push_back({text(option.label), QVariant(option.value)});
    timer_ =
        new GlassSegmentedControl(options, QVariant(modes_.timerSelection()), Palette::warning());
    // A segment the user picks writes through modes_. The resulting settings change then arrives
    // as a scheduled render.
    connect(timer_, &GlassSegmentedControl::activated, this,
            [this](const QVariant& value) { modes_.setTimerSelection(value.toInt()); });
    auto* timerColumn = new QVBoxLayout;
    timerColumn->setSpacing(10);
    timerColumn->addLayout(heading);
    timerColumn->addWidget(timer_);
    return padded(new GlassCard(16, EdgeInsets{14, 16, 14, 16}, timerColumn), kPageMargin);
}

OnboardingStep4Modes::~OnboardingStep4Modes() = default;

void OnboardingStep4Modes::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The model learns of appearing and disappearing only for shows and hides made by the
    // application, not for ones coming from the window system.
    if (!event->spontaneous())
        modes_.pageAppeared();
}

void OnboardingStep4Modes::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        modes_.pageDisappeared();
}

void OnboardingStep4Modes::scheduleRender() {
    // A change is announced before the new value is stored: read everything on a later turn.
    if (renderPending_)
        return;
    // Several announcements in one turn produce a single render, because the flag stays set until
    // that render runs.
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void OnboardingStep4Modes::render() {
    // The flag is cleared first, so a change announced during this render schedules another one.
    renderPending_ = false;
    watch_->refresh();
    shield_->refresh();
    // The selection is set again from the model, so a change made elsewhere shows up in the
    // control.
    timer_->setSelection(QVariant(modes_.timerSelection()));
    continue_->setLabel(text(modes_.continueLabel()));
}

// ---- Completion ----

CompletionCheckMark::CompletionCheckMark(QWidget* parent)
    : QWidget(parent),
      scaleSpring_(new SpringAnimation(0.55, 0.65, this)),
      glowEase_(new QVariantAnimation(this)),
      checkSpring_(new SpringAnimation(0.5, 0.6, this)) {
    setFixedSize(kSide, kSide);
    glowEase_->setDuration(600);
    glowEase_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation writes only its own value and repaints; paintEvent combines all three.
    connect(scaleSpring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scale_ = v.toDouble();
        update();
    });
    connect(glowEase_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        glow_ = v.toDouble();
        update();
    });
    connect(checkSpring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        check_ = v.toDouble();
        update();
    });
}

void CompletionCheckMark::setAppeared(bool appeared, bool animated) {
    if (appeared == appeared_)
        return;
    appeared_ = appeared;
    ++generation_;
    const qreal target = appeared ? 1 : 0;
    // All three stop first, so a reversal never competes with animations still running.
    scaleSpring_->stop();
    glowEase_->stop();
    checkSpring_->stop();
    if (!animated) {
        // Without animation, all three values jump to the target at once.
        scale_ = glow_ = check_ = target;
        update();
        return;
    }
    const auto run = [target](QVariantAnimation* animation, qreal from) {
        animation->setStartValue(from);
        animation->setEndValue(target);
        animation->start();
    };
    run(scaleSpring_, scale_);
    run(glowEase_, glow_);
    const int generation = generation_;
    const qreal from = check_;
    // The check follows the scale and glow after 150 ms, starting from where it stood when this
    // call was made. A later setAppeared call voids it through the generation.
    QTimer::singleShot(150, this, [this, generation, from, run] {
        if (generation == generation_)
            run(checkSpring_, from);
    });
}

qreal CompletionCheckMark::markScale() const {
    // The mark grows from half size: scale_ 0 gives 0.5 and scale_ 1 gives 1, with a spring
    // overshoot going slightly beyond.
    return 0.5 + 0.5 * scale_;
}

qreal CompletionCheckMark::glowOpacity() const {
    // The glow reaches at most 0.18 opacity.
    return 0.18 * std::clamp<qreal>(glow_, 0, 1);
}

qreal CompletionCheckMark::checkOpacity() const {
    return std::clamp<qreal>(check_, 0, 1);
}

void CompletionCheckMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal scale = markScale();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    // The glow, blurred: drawn as a soft radial fall-off of the same reach.
    if (glowOpacity() > 0) {
        // The reach is the glow's radius plus half the blur's extent, so the fall-off covers the
        // same ground a blurred disc would.
        const qreal reach = kGlowSize / 2.0 + shadowExtent(kGlowBlur) / 2;
        QRadialGradient gradient(centre, reach);
        const QColor green = withOpacity(Palette::success(), glowOpacity());
        gradient.setColorAt(0, green);
        // Solid colour holds up to three quarters of the glow's own radius, measured as a fraction
        // of the reach, then fades to transparent at the reach.
        gradient.setColorAt(kGlowSize / 2.0 / reach * 0.75, green);
        gradient.setColorAt(1, withOpacity(Palette::success(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, reach, reach);
    }
    QRectF badge(0, 0, kBadgeSize, kBadgeSize);
    badge.moveCenter(centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Palette::success(), 0.2));
    painter.drawEllipse(badge);
    QPen ring(withOpacity(Palette::success(), 0.5), 1.5);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1.5-point pen, the ring's stroke stays inside the badge.
    painter.drawEllipse(badge.adjusted(0.75, 0.75, -0.75, -0.75));
    if (checkOpacity() > 0) {
        // The check grows from 0.3 to full size as it fades in, inside the mark's own scaling.
        const qreal checkScale = 0.3 + 0.7 * check_;
        painter.save();
        painter.setOpacity(checkOpacity());
        painter.translate(centre);
        painter.scale(checkScale, checkScale);
        painter.translate(-centre);
        drawSymbol(painter, u"checkmark", centre, 34, QFont::Bold, Palette::success());
        painter.restore();
    }
}

OnboardingStep5Complete::OnboardingStep5Complete(OnboardingEnvironment environment,
                                                 std::function<void()> finish, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)), finish_(std::move(finish)) {
    check_ = new CompletionCheckMark;
    auto* title = titleText(kCompleteTitle, 28);
    // The sentence starts empty, and render() fills it.
    sentence_ = bodyText(QString(), 15);
    auto* sentenceBox = padded(sentence_, kTextMargin);
    auto* hintBlock = new QWidget;
    auto* hintColumn = new QVBoxLayout(hintBlock);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(8);
    for (const auto& hint : kHints) {
        auto* row = new HintRow(text(hint.icon), text(hint.text));
        hints_.push_back(row);
        hintColumn->addWidget(row);
    }
    button_ = new GlassPrimaryButton(text(kContinue), QStringLiteral("arrow.right"),
                                     Palette::accent(), true, [this] {
                                         if (finish_)
                                             finish_();
                                     });
    auto* buttonBox = padded(button_, kPageMargin);

    auto* layout = pageColumn(this);
    layout->addStretch(1);
    // The mark's box leaves room for the glow's blur; the gap below it counts from the glow.
    layout->addWidget(check_, 0, Qt::AlignHCenter);
    // This subtracts half the gap between the box and the glow, so the 32 points count from the
    // glow's edge and not from the box's.
    layout->addSpacing(32 - (CompletionCheckMark::kSide - CompletionCheckMark::kGlowSize) / 2);
    layout->addWidget(column({title, sentenceBox}, 10));
    layout->addSpacing(32);
    layout->addWidget(hintBlock);
    layout->addStretch(1);
    layout->addWidget(buttonBox);
    layout->addSpacing(32);

    using Motion = OnboardingReveal::Motion;
    // setFlag reaches these by index: 0 title, 1 sentence, 2 hints, 3 button, so the order here
    // must stay.
    reveals_ = {
        new OnboardingReveal(*title, Motion{12, 1, 0.5, 0.8, 0.2}),
        new OnboardingReveal(*sentenceBox, Motion{8, 1, 0.5, 0.8, 0.3}),
        new OnboardingReveal(*hintBlock, Motion{8, 1, 0.5, 0.8, 0.4}),
        new OnboardingReveal(*buttonBox, Motion{10, 1, 0.5, 0.8, 0.5}),
    };
    // CompletionReveal runs on the main executor and reports each step by calling setFlag.
    reveal_ = std::make_unique<CompletionReveal>(
        env_.main, [this](CompletionRevealFlag flag) { setFlag(flag); });

    // Camera presence changes redraw the sentence, coalesced into one render per turn.
    env_.camera.objectWillChange.connect([this] { scheduleRender(); }).store(subscriptions_);
    render();
}

OnboardingStep5Complete::~OnboardingStep5Complete() = default;

bool OnboardingStep5Complete::flag(CompletionRevealFlag flag) const {
    switch (flag) {
        case CompletionRevealFlag::checkAppeared:
            return checkAppeared_;
        case CompletionRevealFlag::textAppeared:
            return textAppeared_;
        case CompletionRevealFlag::hintsAppeared:
            return hintsAppeared_;
        case CompletionRevealFlag::buttonAppeared:
            return buttonAppeared_;
    }
    // Reached only for a value outside the four known flags.
    return false;
}

void OnboardingStep5Complete::setFlag(CompletionRevealFlag flag) {
    // Whether to animate is decided again at each flag, not once when the reveal starts.
    const bool animated = animates(*this);
    switch (flag) {
        case CompletionRevealFlag::checkAppeared:
            checkAppeared_ = true;
            // The check mark runs its own springs, apart from the four OnboardingReveal groups.
            check_->setAppeared(true, animated);
            break;
        case CompletionRevealFlag::textAppeared:
            textAppeared_ = true;
            reveals_[0]->setAppeared(true, animated);
            reveals_[1]->setAppeared(true, animated);
            break;
        case CompletionRevealFlag::hintsAppeared:
            hintsAppeared_ = true;
            reveals_[2]->setAppeared(true, animated);
            break;
        case CompletionRevealFlag::buttonAppeared:
            buttonAppeared_ = true;
            reveals_[3]->setAppeared(true, animated);
            break;
    }
}

void OnboardingStep5Complete::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show redraws the sentence, but the reveal sequence starts only on the first show.
    render();
    if (started_)
        return;
    started_ = true;
    // The reveal is told whether motion is reduced.
    reveal_->start(reduceMotion());
}

void OnboardingStep5Complete::scheduleRender() {
    if (renderPending_)
        return;
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void OnboardingStep5Complete::render() {
    renderPending_ = false;
    // The sentence depends on both the camera authorization and whether camera monitoring is
    // running.
    sentence_->setPlainText(text(onboardingCompletionSentence(
        env_.cameraAccess.authorizationStatus(), env_.camera.isMonitoring.get())));
}

}  // namespace sentrel
