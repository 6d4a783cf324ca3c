#pragma once

#include <QWidget>

#include <optional>

#include "core/viewmodels/ShortcutRecording.hpp"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace sentrel {

// The recorder of one global shortcut: a button that shows the recorded combination (or asks for
// one); pressing it waits for one chord, which becomes the shortcut when the recorder's policy
// allows it (Escape gives up, Backspace or Delete alone clears). The clear button removes the
// combination. What recording achieved, a refusal or a combination held by another application
// or unavailable here, is said below it. Main thread.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(GlobalShortcuts& registry, std::string_view name, QWidget* parent = nullptr);

    bool isRecording() const { return recording_; }
    void startRecording();
    void cancelRecording();
    // The chord of a key press: none for a modifier alone.
    static std::optional<ShortcutChord> chordOf(const QKeyEvent& event);
    // A chord typed while recording.
    void recordChord(const ShortcutChord& chord);
    void clear();
    void render();

    ShortcutRecorderModel& model() { return model_; }
    QPushButton& recordButton() const { return *record_; }
    QPushButton& clearButton() const { return *clear_; }
    // The outcome's sentence, shown by the page under the row.
    QLabel& messageLabel() const { return *message_; }

Q_SIGNALS:
    void changed();
    // A recording started: the last outcome's sentence is no longer shown.
    void messageCleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShortcutRecorderModel model_;
    // False from the start of a recording until it records or clears: a cancelled recording
    // leaves no sentence of an earlier outcome behind.
    bool messageShown_ = true;
    bool recording_ = false;
    QPushButton* record_;
    QPushButton* clear_;
    QLabel* message_;
};

}  // namespace sentrel
