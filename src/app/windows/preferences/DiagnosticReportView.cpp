/*
 * Shows a built diagnostic report for review in a fixed-size, window-modal dialog and offers to
 * copy it or open an email draft of it. The constructor lays out title, privacy note, the
 * read-only report text, the email notice and the button row, then wires each button to one member
 * function. copyReport and openEmailDraft pass the stored report as a std::string to the free
 * functions of the same names together with the clipboard or opener from the environment; only
 * dismiss closes the dialog. Closing does not delete it.
 */
#include "app/windows/preferences/DiagnosticReportView.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/design/GlassControls.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/wording/LinuxWording.hpp"
#include "core/viewmodels/DiagnosticReportActions.hpp"

namespace sentrel {
namespace {

// One size serves the notes and the report's monospaced text.
constexpr int kCaptionSize = 10;
constexpr int kTitle2Size = 17;

QLabel* note(const QString& text) {
    auto* label = makeText(text, kCaptionSize, QFont::Normal, Palette::textSecondary());
    label->setWordWrap(true);
    return label;
}

// Auto-default is off so pressing Return in the dialog triggers none of the three buttons.
QPushButton* pushButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

DiagnosticReportView::DiagnosticReportView(const QString& report,
                                           DiagnosticReportActionsEnvironment environment,
                                           QWidget* parent)
    : QDialog(parent), report_(report), env_(environment) {
    setWindowTitle(tr("Review diagnostic report"));
    applyGlassControls(*this);
    setWindowModality(Qt::WindowModal);
    // Closing only hides the dialog, so whoever holds it decides when it is destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    // The preferences palette plus auto-fill gives the dialog the preferences window's background
    // instead of the platform's.
    setPalette(preferencesPalette(palette()));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(
        makeText(tr("Review diagnostic report"), kTitle2Size, QFont::Bold, Palette::textPrimary()));
    column->addWidget(note(
        tr("Nothing is sent automatically. Review the exact text below. No page content, URLs, "
           "titles, screenshots, camera frames or script source is included.")));

    // The report exactly as built: never markup, never translated.
    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setPlainText(report_);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The scroll bar is always shown so the wrapping width stays the same whether or not the
    // report overflows.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size, not a point size, keeps the monospaced text at the same 10 units as the notes.
    mono.setPixelSize(kCaptionSize);
    text_->setFont(mono);
    text_->setFrameShape(QFrame::NoFrame);
    column->addWidget(text_, 1);

    // The notice comes from the core actions and is reworded for Linux before display.
    column->addWidget(note(QString::fromStdString(app::linuxWording(emailDraftNotice()))));

    auto* buttons = new QHBoxLayout;
    close_ = pushButton(tr("Close"));
    copy_ = pushButton(tr("Copy report"));
    email_ = pushButton(tr("Open email draft"));
    buttons->addWidget(close_);
    buttons->addWidget(copy_);
    // The stretch pushes "Open email draft" to the trailing end, apart from "Close" and "Copy
    // report".
    buttons->addStretch(1);
    buttons->addWidget(email_);
    column->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(copy_, &QPushButton::clicked, this, [this] { copyReport(); });
    connect(email_, &QPushButton::clicked, this, [this] { openEmailDraft(); });
}

void DiagnosticReportView::dismiss() {
    // Rejecting closes the dialog with the Rejected result.
    reject();
}

void DiagnosticReportView::copyReport() {
    // toStdString hands the report over as UTF-8.
    sentrel::copyReport(env_.clipboard, report_.toStdString());
}

void DiagnosticReportView::openEmailDraft() {
    sentrel::openEmailDraft(env_.opener, report_.toStdString());
}

}  // namespace sentrel
