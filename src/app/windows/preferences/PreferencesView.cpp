#include "app/windows/preferences/PreferencesView.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

#include "app/design/Color.hpp"
#include "app/design/GlassControls.hpp"
#include "app/design/ImageAssets.hpp"
#include "app/design/Motion.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/design/SentrelMeshBackground.hpp"
#include "app/design/Shapes.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/DiagnosticReportView.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesSections.hpp"
#include "app/wording/LinuxWording.hpp"

namespace sentrel {
namespace {

constexpr int kCaptionSize = 10;
constexpr int kDetailSpacing = 8;
constexpr int kDetailSide = 12;
constexpr int kStripPadding = 8;
constexpr int kStripSpacing = 6;

QString fromCore(const std::string& text) {
    return QString::fromStdString(app::linuxWording(text));
}

// A caption of the detail pane: wraps onto as many lines as it needs, shown as plain text.
QLabel* makeCaption(const QColor& color) {
    auto* label = makeText(QString(), kCaptionSize, QFont::Normal, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// `content` with margins around it. A text takes the whole width (so that it wraps to its full
// height); a button keeps its own width at the leading edge.
QWidget* padded(QWidget* content, QMargins margins, Qt::Alignment alignment = {}) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content, 0, alignment);
    return box;
}

QPushButton* makeDefaultButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setFont(systemFont(kCaptionSize + 2));
    return button;
}

// The row's accessibility: one button named by its title, whose value says whether it is the
// selected section.
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row)
        : QAccessibleWidget(row, QAccessible::Button, sectionTitle(row->section())) {}
    QString text(QAccessible::Text t) const override {
        const auto* row = static_cast<const SidebarRow*>(widget());
        if (t == QAccessible::Value)
            return row->accessibilityValue();
        if (t == QAccessible::Name)
            return sectionTitle(row->section());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selected = static_cast<const SidebarRow*>(widget())->isSelectedRow();
        return s;
    }
};

QAccessibleInterface* sidebarRowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("sentrel::SidebarRow") && object && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SidebarRow*>(object));
    return nullptr;
}

// The sidebar's header: the mascot as a 16-point template in the accent colour, then
// "SENTREL" spaced out.
class SidebarMascot : public QWidget {
public:
    SidebarMascot() { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawTemplateImage(painter, u"mirel.header", QRectF(rect()), Palette::accent());
    }
};

// The sidebar's backdrop: the surface colour at 0.6, and the thin divider at its trailing edge.
class SidebarBackdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(Palette::surface(), 0.6));
    }
};

// The detail pane: the caption, the report button and the page in a column, and over the
// page's bottom edge the status strip (the camera's error, "Retry camera", the last action
// status). The strip stands over the page rather than above it, so a status line that comes or
// goes never moves the page under the pointer; the page keeps the strip's height free at its
// bottom, so nothing on it is hidden.
class DetailPane : public QWidget {
public:
    QWidget* strip = nullptr;
    std::function<QWidget*()> page;

    void placeStrip() {
        if (!strip)
            return;
        const bool shown = std::any_of(strip->children().cbegin(), strip->children().cend(),
                                       [](const QObject* child) {
                                           const auto* w = qobject_cast<const QWidget*>(child);
                                           return w && !w->isHidden();
                                       });
        strip->setVisible(shown);
        int height = 0;
        if (shown) {
            QLayout* layout = strip->layout();
            layout->activate();
            height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width())
                                                 : layout->totalSizeHint().height();
            strip->setGeometry(0, this->height() - height, width(), height);
            strip->raise();
        }
        if (auto* section = qobject_cast<PrefSection*>(page ? page() : nullptr))
            section->setBottomInset(height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeStrip();
    }
};

// The strip's backdrop: the surface colour, nearly opaque, under a glass hairline.
class StatusStrip : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(Palette::surface(), 0.96));
        painter.fillRect(QRectF(0, 0, width(), 0.75), Palette::glassStroke());
    }
};

class VerticalDivider : public QWidget {
public:
    VerticalDivider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, 0.75, height()), Palette::glassStroke());
    }
};

}  // namespace

QString sectionTitle(PrefsSection section) {
    const std::string_view title = rawValue(section);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QColor tintColor(PrefsSection section) {
    switch (section) {
        case PrefsSection::general:
            return Palette::accent();
        case PrefsSection::vell:
            return colorFromHex(u"F59E0B");
        case PrefsSection::appRules:
            return colorFromHex(u"818CF8");
        case PrefsSection::orrin:
            return Palette::success();
    }
    return Palette::accent();
}

// ---- SidebarRow ----

SidebarRow::SidebarRow(PrefsSection section, QWidget* parent)
    : QAbstractButton(parent), section_(section), animation_(new QVariantAnimation(this)) {
    static const bool installed = [] {
        QAccessible::installFactory(sidebarRowAccessible);
        return true;
    }();
    (void)installed;
    setText(sectionTitle(section));
    setAccessibleName(sectionTitle(section));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(easeInOutCurve());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        amount_ = value.toReal();
        update();
    });
}

void SidebarRow::setSelectedRow(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    animation_->stop();
    const qreal target = selected ? 1.0 : 0.0;
    if (reduceMotion() || !isVisible()) {
        amount_ = target;
        update();
    } else {
        animation_->setStartValue(amount_);
        animation_->setEndValue(target);
        animation_->start();
    }
    QAccessibleValueChangeEvent event(this, accessibilityValue());
    QAccessible::updateAccessibility(&event);
}

QString SidebarRow::accessibilityValue() const {
    return selected_ ? QStringLiteral("Selected") : QString();
}

QFont SidebarRow::titleFont() const {
    return systemFont(kTitleSize, selected_ ? QFont::DemiBold : QFont::Normal);
}

int SidebarRow::titleWidth() const {
    // A title wider than the space before the trailing padding runs into that padding rather
    // than being cut: it is always shown whole.
    const QFontMetrics metrics(systemFont(kTitleSize, QFont::DemiBold));
    const int room = width() - 2 * kHorizontalPadding - kIconSide - kSpacing;
    return std::min(std::max(room, metrics.horizontalAdvance(text())), room + kHorizontalPadding);
}

QSize SidebarRow::sizeHint() const {
    const QFontMetrics metrics(systemFont(kTitleSize, QFont::DemiBold));
    return QSize(2 * kHorizontalPadding + kIconSide + kSpacing + metrics.horizontalAdvance(text()),
                 std::max(kIconSide, metrics.height()) + 2 * kVerticalPadding);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal a = amount_;
    const QColor tint = tintColor(section_);
    // The row's glass background and hairline while selected.
    const QRectF box = QRectF(rect());
    painter.fillPath(continuousRoundedRect(box, 8), withOpacity(Palette::glassFill(), a));
    strokeRoundedRectBorder(painter, box, 8, withOpacity(Palette::glassStroke(), a), 0.75);
    // The icon tile.
    const QRectF icon(kHorizontalPadding, (height() - kIconSide) / 2.0, kIconSide, kIconSide);
    painter.fillPath(continuousRoundedRect(icon, 6), withOpacity(tint, 0.2 * a));
    const QColor symbolColor = selected_ ? tint : Palette::textTertiary();
    drawSymbol(painter,
               QString::fromLatin1(symbolName(section_).data(),
                                   static_cast<int>(symbolName(section_).size())),
               icon.center(), 12, QFont::Medium, symbolColor);
    // The title, on one line at its full width.
    painter.setFont(titleFont());
    painter.setPen(selected_ ? Palette::textPrimary() : Palette::textSecondary());
    const QRectF titleRect(icon.right() + kSpacing, 0, titleWidth(), height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (showsFocusRing(*this))
        drawFocusRing(painter, box, 8, palette().color(QPalette::Highlight));
}

// ---- PreferencesView ----

PreferencesView::PreferencesView(PreferencesEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(environment) {
    setPalette(preferencesPalette(palette()));
    applyGlassControls(*this);
    setFixedSize(kWidth, kHeight);
    model_ = std::make_unique<PreferencesModel>(
        PreferencesModel::Shared{env_.settings, env_.camera, env_.actions, env_.diagnostics,
                                 env_.main},
        [this] { render(); });

    background_ = new SentrelMeshBackground(false, this);
    background_->setGeometry(rect());
    background_->lower();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    row->addWidget(new VerticalDivider);
    row->addWidget(makeDetail(), 1);
    render();
}

PreferencesView::~PreferencesView() {
    // The sheet belongs to the window; it goes with the content it reports on.
    delete sheet_.data();
}

QWidget* PreferencesView::makeSidebar() {
    auto* sidebar = new SidebarBackdrop;
    sidebar->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 22, 16, 12);
    header->setSpacing(8);
    header->addWidget(new SidebarMascot, 0, Qt::AlignVCenter);
    auto* name = makeText(QStringLiteral("SENTREL"), 10, QFont::Bold, Palette::textTertiary());
    QFont font = name->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    name->setFont(font);
    header->addWidget(name, 1, Qt::AlignVCenter);
    column->addLayout(header);

    for (std::size_t i = 0; i < kAllPrefsSections.size(); ++i) {
        const PrefsSection section = kAllPrefsSections[i];
        auto* sidebarRow = new SidebarRow(section);
        connect(sidebarRow, &QAbstractButton::clicked, this, [this, section] { select(section); });
        rows_[i] = sidebarRow;
        auto* rowBox = new QHBoxLayout;
        rowBox->setContentsMargins(8, 0, 8, 0);
        rowBox->addWidget(sidebarRow);
        column->addLayout(rowBox);
    }
    column->addStretch(1);
    version_ = makeText(
        QStringLiteral("Sentrel ") + QString::fromStdString(appVersionString(env_.systemInfo)), 10,
        QFont::Normal, Palette::textTertiary());
    auto* versionBox = new QHBoxLayout;
    versionBox->setContentsMargins(16, 0, 16, 14);
    versionBox->addWidget(version_);
    column->addLayout(versionBox);
    return sidebar;
}

QWidget* PreferencesView::makeDetail() {
    auto* detail = new DetailPane;
    detailPane_ = detail;
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(kDetailSpacing);

    caption_ = makeCaption(Palette::textSecondary());
    caption_->setText(fromCore(
        "Media control: Safari, Chrome, Music and Spotify. macOS may ask for Automation "
        "permission. Browser JavaScript control must also be enabled in the browser. Shield runs "
        "a Shortcut named Sentrel Lock with one Lock Screen action. Allow Shortcuts Automation "
        "access. Optional keyboard backup uses Accessibility and System Events access. Without "
        "permission, the action can fail. Check the status below."));
    detail_->addWidget(padded(caption_, QMargins(kDetailSide, 8, kDetailSide, 0)));

    // The status strip, over the bottom of the page (DetailPane).
    auto* strip = new StatusStrip;
    strip->setParent(detail);
    auto* stripColumn = new QVBoxLayout(strip);
    stripColumn->setContentsMargins(0, kStripPadding, 0, kStripPadding);
    stripColumn->setSpacing(kStripSpacing);
    detail->strip = strip;
    detail->page = [this] { return page_; };

    detectionError_ = makeCaption(systemRed());
    stripColumn->addWidget(padded(detectionError_, QMargins(kDetailSide, 0, kDetailSide, 0)));

    retry_ = makeDefaultButton(tr("Retry camera"));
    connect(retry_, &QPushButton::clicked, this, [this] { model_->retryCamera(); });
    stripColumn->addWidget(padded(retry_, QMargins(kDetailSide, 0, kDetailSide, 0), Qt::AlignLeft));

    status_ = makeCaption(Palette::warning());
    stripColumn->addWidget(padded(status_, QMargins(kDetailSide, 0, kDetailSide, 0)));

    reportButton_ = makeDefaultButton(tr("Send diagnostic report…"));
    reportButton_->setFont(systemFont(kCaptionSize));
    connect(reportButton_, &QPushButton::clicked, this, [this] {
        model_->sendDiagnosticReport();
        showReportSheet();
    });
    detail_->addWidget(
        padded(reportButton_, QMargins(kDetailSide, 0, kDetailSide, 0), Qt::AlignLeft));

    page_ = makeSectionPage(pageSection_, env_);
    detail_->addWidget(page_, 1);
    return detail;
}

SidebarRow& PreferencesView::sidebarRow(PrefsSection section) const {
    return *rows_[static_cast<std::size_t>(section)];
}

void PreferencesView::select(PrefsSection section) {
    model_->select(section);
    // The rows and the page follow at once; the rest redraws with the model.
    for (SidebarRow* sidebarRow : rows_)
        sidebarRow->setSelectedRow(sidebarRow->section() == model_->selection());
    showPage();
}

void PreferencesView::showPage() {
    if (page_ && pageSection_ == model_->selection())
        return;
    pageSection_ = model_->selection();
    QWidget* next = makeSectionPage(pageSection_, env_);
    if (page_) {
        delete detail_->replaceWidget(page_, next);  // the old page's layout item
        page_->deleteLater();
        page_->hide();
    } else {
        detail_->addWidget(next, 1);
    }
    page_ = next;
    if (detailPane_)
        static_cast<DetailPane*>(detailPane_)->placeStrip();
}

void PreferencesView::render() {
    for (SidebarRow* sidebarRow : rows_)
        sidebarRow->setSelectedRow(sidebarRow->section() == model_->selection());
    showPage();

    const auto error = model_->detectionError();
    if (error)
        detectionError_->setText(fromCore(*error));
    detectionError_->parentWidget()->setVisible(error.has_value());
    retry_->parentWidget()->setVisible(model_->showsRetryCamera());
    const auto status = model_->lastActionStatus();
    if (status)
        status_->setText(fromCore(*status));
    status_->parentWidget()->setVisible(status.has_value());
    static_cast<DetailPane*>(detailPane_)->placeStrip();

    if (!model_->showingDiagnosticReport() && sheet_)
        sheet_->close();
}

void PreferencesView::showReportSheet() {
    if (!model_->showingDiagnosticReport())
        return;
    delete sheet_.data();
    // The report names the system it runs on as Linux does ("System: Debian ..."); what is
    // copied and mailed is what is shown.
    sheet_ = new DiagnosticReportView(
        QString::fromStdString(app::linuxWording(model_->diagnosticReport().value_or(""))),
        DiagnosticReportActionsEnvironment{env_.clipboard, env_.opener}, window());
    // The sheet's end, however it comes, is the model's dismissal. A sheet that outlives this
    // view cannot call back into it.
    QPointer<PreferencesView> self(this);
    connect(sheet_, &QDialog::finished, this, [self] {
        if (self)
            self->model_->reportSheetDismissed();
    });
    sheet_->open();
}

QList<QWidget*> PreferencesView::visibleDetailItems() const {
    // Top to bottom as a person reads them: the caption, then the status strip's items (they
    // stand over the page's bottom edge but belong right after the caption), the report button
    // and the page.
    QList<QWidget*> items;
    auto addShown = [&items](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* item = layout->itemAt(i)->widget();
            if (item && !item->isHidden())
                items.push_back(item);
        }
    };
    for (int i = 0; i < detail_->count(); ++i) {
        QWidget* item = detail_->itemAt(i)->widget();
        if (item && !item->isHidden())
            items.push_back(item);
        if (i == 0)
            addShown(static_cast<DetailPane*>(detailPane_)->strip->layout());
    }
    return items;
}

}  // namespace sentrel
