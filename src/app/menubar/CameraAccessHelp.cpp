/*
 * Explains that Linux opens the camera only for video group members and offers the fix as a
 * read-only, monospaced command line with a Copy button beneath it. The constructor stacks the
 * label, field and button in one vertical column. Clicking Copy calls copyCommand, which puts
 * kCommand on the clipboard and relabels the button Copied. showEvent restores the Copy label
 * whenever the widget appears again.
 */
#include "app/menubar/CameraAccessHelp.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/design/GlassControls.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"

namespace sentrel {

CameraAccessHelp::CameraAccessHelp(QWidget* parent) : QWidget(parent) {
    explanation_ = makeText(tr("Linux opens the camera only for members of the video group. Add "
                               "your account in a terminal, then log out and back in:"),
                            12, QFont::Normal, Palette::textSecondary());
    explanation_->setWordWrap(true);

    command_ = new QLineEdit(QString::fromLatin1(kCommand));
    command_->setReadOnly(true);
    command_->setAccessibleName(tr("The terminal line that adds your account to the video group"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    command_->setFont(mono);
    // Starts the field at its first character, so the beginning of the command is what shows.
    command_->setCursorPosition(0);
    command_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px;"
                       " padding: 4px 6px; color: %3; }")
            .arg(Palette::surface().name(), rgbaText(Palette::glassStroke()),
                 Palette::textPrimary().name()));
    // The whole command stays readable: the field is as wide as its text.
    command_->setMinimumWidth(QFontMetrics(mono).horizontalAdvance(command_->text()) + 16);

    copy_ = new QPushButton(tr("Copy"));
    // Keeps the button from becoming a dialog's default button when it has focus, so pressing
    // Enter does not copy.
    copy_->setAutoDefault(false);
    copy_->setFont(systemFont(11));
    connect(copy_, &QPushButton::clicked, this, [this] { copyCommand(); });

    // The command on a line of its own (the narrowest banner has no room for the button beside
    // it), the button under its trailing end.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(explanation_);
    column->addWidget(command_);
    column->addWidget(copy_, 0, Qt::AlignRight);
}

void CameraAccessHelp::copyCommand() {
    // The copy is skipped when the application has no clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromLatin1(kCommand));
    copy_->setText(tr("Copied"));
}

void CameraAccessHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Clears any Copied label left from an earlier showing, so each appearance starts with Copy.
    copy_->setText(tr("Copy"));
}

}  // namespace sentrel
