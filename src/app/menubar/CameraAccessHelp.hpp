#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sentrel {

// What a person does when the camera is refused: on Linux the video device opens only for members
// of the `video` group, which no settings panel grants. Shows that in a sentence and the one
// command that does it, selectable, with a "Copy" button that puts it on the clipboard. Shown by
// the camera banners' "Open Settings".
class CameraAccessHelp : public QWidget {
    Q_OBJECT
public:
    explicit CameraAccessHelp(QWidget* parent = nullptr);

    // Puts the command on the clipboard; the button says "Copied" until the command is shown again.
    void copyCommand();

    QLabel& explanationLabel() const { return *explanation_; }
    QLineEdit& commandField() const { return *command_; }
    QPushButton& copyButton() const { return *copy_; }

    static constexpr const char* kCommand = "sudo usermod -aG video \"$USER\"";

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* explanation_;
    QLineEdit* command_;
    QPushButton* copy_;
};

}  // namespace sentrel
