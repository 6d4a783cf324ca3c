#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace sentrel {

class Clipboard;
class DesktopOpener;

struct DiagnosticReportActionsEnvironment {
    Clipboard& clipboard;
    DesktopOpener& opener;
};

// The report sheet: the report shown as it is (plain, monospaced, selectable, wrapping, scrolling)
// between two notes, with "Close", "Copy report" and, at the trailing end, "Open email draft".
// Copying and the mail draft leave the sheet open; only "Close" or the window's own ways of
// dismissing it end it. Window-modal over the preferences window, 560 by 460 points.
class DiagnosticReportView : public QDialog {
    Q_OBJECT
public:
    DiagnosticReportView(const QString& report, DiagnosticReportActionsEnvironment environment,
                         QWidget* parent = nullptr);

    const QString& report() const { return report_; }
    // "Close": the sheet closes and nothing else happens.
    void dismiss();
    void copyReport();
    void openEmailDraft();

    QPlainTextEdit& reportText() const { return *text_; }
    QPushButton& closeButton() const { return *close_; }
    QPushButton& copyButton() const { return *copy_; }
    QPushButton& emailButton() const { return *email_; }

    static constexpr int kWidth = 560;
    static constexpr int kHeight = 460;

private:
    QString report_;
    DiagnosticReportActionsEnvironment env_;
    QPlainTextEdit* text_;
    QPushButton* close_;
    QPushButton* copy_;
    QPushButton* email_;
};

}  // namespace sentrel
