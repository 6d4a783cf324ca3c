#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QPoint>

#include <functional>
#include <optional>
#include <string>

#include "core/ports/KeyValueStore.hpp"

namespace sentrel {

// Remembers where a window stands, in the defaults under "NSWindow Frame " + its autosave name:
// the window's frame and the available area of its screen, eight numbers. The preferences and
// onboarding windows both use it: centred first, then a saved frame replaces the centring, but
// only when it still lies on one of the screens now attached. Main thread.
class WindowFrameAutosave {
public:
    WindowFrameAutosave(QWidget& window, KeyValueStore& defaults, std::string autosaveName);

    // Centres the window on the primary screen's available area.
    void centre();
    // Moves the window to its saved frame when that is on a screen; says whether it did.
    bool restore();
    // Stores where the window stands now.
    void save();

    const std::string& key() const { return key_; }

private:
    QPointer<QWidget> window_;
    KeyValueStore& defaults_;
    std::string key_;
};

// What the preferences and onboarding windows do alike with their window's events: any close
// (finishing, the close button, the window manager's close) reports `willClose`; a press that no
// control took (the background) moves the window once the pointer drags it further than the
// desktop's drag distance (a click alone moves nothing); and where the shown window moves to is
// remembered. Lives as long as `parent`.
class PanelWindowEvents : public QObject {
    Q_OBJECT
public:
    PanelWindowEvents(QWidget& panel, WindowFrameAutosave& frame, std::function<void()> willClose,
                      QObject* parent);

    // What starts the move; the window manager's move by default. Tests record it instead.
    void setStartMove(std::function<void()> startMove) { startMove_ = std::move(startMove); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> panel_;
    std::function<void()> startMove_;
    WindowFrameAutosave& frame_;
    std::function<void()> willClose_;
    // Where a press on the background went down, until it is released or starts a move.
    std::optional<QPoint> pressedAt_;
};

}  // namespace sentrel
