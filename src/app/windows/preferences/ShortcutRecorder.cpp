/*
 * Turns a pressed key combination into a stored shortcut for one named entry in the shortcut
 * registry, through the model built from that registry and name. Clicking the record button
 * toggles recording; while recording, an event filter on that button takes every key press, so a
 * chord is recorded, a bare Escape cancels and a bare Backspace or Delete clears. Recording,
 * clearing and cancelling each end by calling render, which rebuilds the button texts and the
 * message from the model. `changed` follows each record or clear, and `messageCleared` follows
 * each new recording.
 */
#include "app/windows/preferences/ShortcutRecorder.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/wording/LinuxWording.hpp"

namespace sentrel {

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& registry, std::string_view name,
                                   QWidget* parent)
    : QWidget(parent), model_(registry, name) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    record_ = new QPushButton;
    record_->setAutoDefault(false);
    record_->setFont(systemFont(12));
    record_->setMinimumWidth(96);
    record_->setAccessibleName(tr("Record shortcut"));
    // The filter lets the recorder see key presses on the button before the button itself acts on
    // them.
    record_->installEventFilter(this);
    clear_ = new QPushButton(QStringLiteral("×"));
    clear_->setAutoDefault(false);
    clear_->setFixedWidth(24);
    clear_->setAccessibleName(tr("Clear shortcut"));
    clear_->setToolTip(tr("Clear shortcut"));
    row->addWidget(record_);
    row->addWidget(clear_);
    message_ = makeText(QString(), 11, QFont::Normal, Palette::warning());
    message_->setWordWrap(true);

    connect(record_, &QPushButton::clicked, this, [this] {
        if (recording_)
            cancelRecording();
        else
            startRecording();
    });
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    render();
}

void ShortcutRecorder::startRecording() {
    recording_ = true;
    // A new recording makes the last outcome's sentence old news, whatever comes of it.
    messageShown_ = false;
    record_->setFocus(Qt::OtherFocusReason);
    render();
    Q_EMIT messageCleared();
}

void ShortcutRecorder::cancelRecording() {
    recording_ = false;
    render();
}

// Keys that are only modifiers or locks give no chord, so recording waits for the key pressed with
// them. For example, pressing Ctrl then K: the Ctrl press returns nothing; the K press carries
// ControlModifier and gives ctrl true with key "K".
std::optional<ShortcutChord> ShortcutRecorder::chordOf(const QKeyEvent& event) {
    const int key = event.key();
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Shift:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_unknown:
        case 0:
            return std::nullopt;
        default:
            break;
    }
    ShortcutChord chord;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    chord.ctrl = modifiers.testFlag(Qt::ControlModifier);
    chord.alt = modifiers.testFlag(Qt::AltModifier);
    chord.shift = modifiers.testFlag(Qt::ShiftModifier);
    chord.super = modifiers.testFlag(Qt::MetaModifier);
    // A key with no portable text yields no chord, and recording goes on.
    chord.key = QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
    if (chord.key.empty())
        return std::nullopt;
    return chord;
}

void ShortcutRecorder::recordChord(const ShortcutChord& chord) {
    recording_ = false;
    model_.record(chord);
    // The model's sentence about this outcome is shown from now until the next recording starts.
    messageShown_ = true;
    render();
    Q_EMIT changed();
}

void ShortcutRecorder::clear() {
    recording_ = false;
    model_.clear();
    messageShown_ = true;
    render();
    Q_EMIT changed();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == record_ && recording_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only an unmodified Escape, Backspace or Delete acts as a command; with any modifier
            // the key is treated as a chord.
            const bool bare = key->modifiers() == Qt::NoModifier;
            if (bare && key->key() == Qt::Key_Escape) {
                cancelRecording();
            } else if (bare && (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)) {
                clear();
            } else if (const auto chord = chordOf(*key)) {
                recordChord(*chord);
            }
            return true;  // while recording every key belongs to the recorder
        }
        // Accepting the override stops the window's own shortcuts from claiming the key, so it
        // arrives here as a KeyPress.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Moving focus away ends recording, but the event still goes on to the button.
        if (event->type() == QEvent::FocusOut)
            cancelRecording();
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::render() {
    const auto combination = model_.combination();
    if (recording_)
        record_->setText(tr("Type shortcut…"));
    else if (combination)  // a "&" key is shown as itself, not as a mnemonic
        record_->setText(QString::fromStdString(displayCombination(*combination))
                             .replace(QLatin1Char('&'), QLatin1String("&&")));
    else
        record_->setText(tr("Record Shortcut"));
    // There is nothing to clear while no combination is stored.
    clear_->setEnabled(combination.has_value());
    const auto message = messageShown_ ? model_.message() : std::nullopt;
    message_->setText(message ? QString::fromStdString(app::linuxWording(*message)) : QString());
    message_->setVisible(message.has_value());
}

}  // namespace sentrel
