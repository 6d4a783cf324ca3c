/*
 * Builds the per-app rules editor: a rounded column of AppRuleRow widgets, an empty-state block
 * shown in its place when there are no rules, and an accent-coloured "Add App Rule" button. The
 * rows come from model_; each row's callback hands its bundle id and the picked mode, or no mode
 * for removal, back to model_.onChange. Every settings announcement goes through scheduleRender,
 * so a burst of them costs one deferred render, and render throws away every row and builds them
 * anew. The add button opens at most one AppPickerDialog at a time; its acceptance is handled by a
 * temporary AppRulesModel made from the settings and catalog, so it does not depend on this view
 * still existing.
 */
#include "app/windows/preferences/AppRulesView.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/design/Color.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Symbols.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/AppPickerDialog.hpp"
#include "app/windows/preferences/AppRuleRow.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {
namespace {

// The rules' column: rows 1 point apart on a "2A2940" fill, clipped to a rounded rectangle.
class RuleList : public QWidget {
public:
    explicit RuleList(QWidget* parent) : QWidget(parent) {}

protected:
    // Paints the rounded shape in the row fill colour with antialiasing, so the list's edge is
    // smooth where the mask below is stepped.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), AppRulesView::kListRadius, AppRulesView::kListRadius);
        painter.fillPath(shape, colorFromHex(QString::fromLatin1(AppRuleRow::kFill)));
    }
    // The mask clips the rows, which fill plain rectangles, to the rounded corners; it is rebuilt
    // on every resize because it is computed from the current rect and toPolygon rounds it to
    // whole points.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), AppRulesView::kListRadius, AppRulesView::kListRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
};

// "Add App Rule": the plus symbol and the title in the accent colour (Palette.accent), without
// platform chrome.
class AddRuleButton : public QAbstractButton {
public:
    explicit AddRuleButton(QWidget* parent) : QAbstractButton(parent) {
        setText(coreText(AppRulesModel::kAddButtonTitle));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(systemFont(AppRulesView::kAddTextSize, QFont::Medium));
    }
    // A square of the font's height for the symbol, the gap, then the title's advance: with a line
    // height of 17, a gap of 6 and a title 100 wide, the hint is 123 by 17.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int symbol = metrics.height();
        return {symbol + AppRulesView::kAddSpacing + metrics.horizontalAdvance(text()),
                metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = Palette::accent();
        // While pressed, the symbol and title both dim to 60% opacity, the button's only pressed
        // feedback.
        if (isDown())
            colour.setAlphaF(0.6);
        const QFontMetrics metrics(font());
        const int symbol = metrics.height();
        // The symbol is centred in the leading square of side `symbol`, so the title's rect starts
        // right after it plus the gap.
        drawSymbol(painter, QStringLiteral("plus.circle.fill"),
                   QPointF(symbol / 2.0, height() / 2.0), AppRulesView::kAddTextSize, QFont::Medium,
                   colour);
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(QRect(symbol + AppRulesView::kAddSpacing, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

}  // namespace

AppRulesView::AppRulesView(AppRulesEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      model_(environment.settings, environment.catalog,
             [](std::string_view id) {
                 // Normalization Form C turns composed and decomposed spellings of the same
                 // characters into one string, so ids that differ only in that way come out equal.
                 return outsideText(id).normalized(QString::NormalizationForm_C).toStdString();
             }),
      emptyState_(new QWidget(this)),
      list_(new RuleList(this)),
      listLayout_(new QVBoxLayout(list_)),
      addButton_(new AddRuleButton(this)) {
    // The empty state.
    auto* symbol = new SymbolImage(QStringLiteral("app.badge"), 32, QFont::Normal,
                                   Palette::textTertiary(), emptyState_);
    auto* title = makeText(coreText(AppRulesModel::kEmptyTitle), 14, QFont::Normal,
                           Palette::textSecondary(), emptyState_);
    auto* message = makeText(coreText(AppRulesModel::kEmptyMessage), 12, QFont::Normal,
                             Palette::textTertiary(), emptyState_);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(0, kEmptyMargin, 0, kEmptyMargin);
    empty->setSpacing(kEmptySpacing);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(title, 0, Qt::AlignHCenter);
    empty->addWidget(message);

    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(kListSpacing);

    // addButton_ is held as a QWidget*, so it is cast to reach QAbstractButton's clicked signal.
    connect(static_cast<QAbstractButton*>(addButton_), &QAbstractButton::clicked, this,
            &AppRulesView::addAppRule);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(emptyState_);
    layout->addWidget(list_);
    layout->addSpacing(kAddButtonGap);
    layout->addWidget(addButton_, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // The connection is kept in settingsChanged_ for the view's lifetime; render is not called
    // from here directly because the store does not yet hold the new value when it announces it.
    settingsChanged_ = environment_.settings.objectWillChange.connect([this] { scheduleRender(); });
    // The first build happens at once, so the view is never shown without its rows or empty state.
    render();
}

AppRulesView::~AppRulesView() = default;

// Coalesces announcements: any that arrive while a render is already queued are dropped, since the
// queued render reads the store afresh.
void AppRulesView::scheduleRender() {
    if (renderPending_)
        return;
    renderPending_ = true;
    // The change is announced before the store holds it: read it on the next turn.
    QTimer::singleShot(0, this, [this] {
        renderPending_ = false;
        render();
    });
}

// Old rows are hidden first, which takes them out of the layout at once, and deleted later,
// because a row may still be on the stack in its own signal handler when this runs.
void AppRulesView::render() {
    for (auto* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const auto rows = model_.rows();
    for (const auto& row : rows) {
        auto* widget = new AppRuleRow(
            row,
            [this, id = row.bundleID](std::optional<AppRuleMode> mode) {
                model_.onChange(id, mode);
            },
            list_);
        listLayout_->addWidget(widget);
        widget->show();
        rows_.push_back(widget);
    }
    // Exactly one of the empty state and the list is visible: the empty state for zero rules, the
    // list otherwise.
    emptyState_->setVisible(rows.empty());
    list_->setVisible(!rows.empty());
}

void AppRulesView::addAppRule() {
    // picker_ is a QPointer, so it turns null when the dialog deletes itself on close; a second
    // click while it is open only brings it to the front.
    if (picker_) {
        picker_->raise();
        picker_->activateWindow();
        return;
    }
    // A window of its own (parented to the preferences window only for its lifetime), so it
    // outlives a section switch and closes with the window.
    auto* dialog = new AppPickerDialog(model_.pickerApplications(), window());
    // The Dialog flag makes it a top-level window despite having the preferences window as parent.
    dialog->setWindowFlag(Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The completion needs only what outlives the window: the page may be gone by then.
    SettingsManager& settings = environment_.settings;
    AppCatalog& catalog = environment_.catalog;
    // The dialog is the connection's context, so the handler lives and dies with the dialog; it
    // captures only the settings and catalog references, never `this`.
    connect(dialog, &QDialog::finished, dialog, [dialog, &settings, &catalog](int result) {
        if (result != QDialog::Accepted)
            return;
        // A result other than Accepted does nothing; otherwise the selected entry, possibly none,
        // goes to a freshly built model.
        AppRulesModel(settings, catalog).addPickedApplication(dialog->selectedEntry());
    });
    picker_ = dialog;
    dialog->show();
}

}  // namespace sentrel
