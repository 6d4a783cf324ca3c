#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/PreferencesWindow.hpp"

namespace sentrel {

class ActivationReasons;
class WindowFrameAutosave;

// The preferences window's controller: one panel of 494 x 560 titled "Sentrel", built with the
// controller and kept for the rest of the process (closing hides it; the next opening shows the
// same panel). Its frame is remembered in the defaults under "NSWindow Frame SentrelPreferences";
// a damaged saved frame is discarded before it could be used. The panel moves when its background
// is dragged. Closing the panel releases the "preferences" open-window reason. Main thread.
class PreferencesWindowController final : public QObject, public PreferencesWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 494;
    static constexpr int kHeight = 560;
    static constexpr const char* kAutosaveName = "SentrelPreferences";
    // Where the frame saved under the autosave name is kept.
    static constexpr const char* kSavedFrameKey = "NSWindow Frame SentrelPreferences";

    // `makeContent` builds the panel's content as a child of the panel.
    PreferencesWindowController(KeyValueStore& defaults, ActivationReasons& activation,
                                std::function<QWidget*(QWidget* parent)> makeContent);
    ~PreferencesWindowController() override;

    void showWindow() override;
    // Runs before every showing: another window kept above others (onboarding) steps back, so
    // the preferences come to the front with the keyboard focus.
    void setBeforeShow(std::function<void()> beforeShow) { beforeShow_ = std::move(beforeShow); }
    // The panel is closing, however it was closed.
    void windowWillClose();

    QWidget* window() const { return panel_; }

private:
    KeyValueStore& defaults_;
    ActivationReasons& activation_;
    QPointer<QWidget> panel_;
    std::unique_ptr<WindowFrameAutosave> frame_;
    std::function<void()> beforeShow_;
};

// The preferences window's content until the preferences view (PreferencesView) exists: its
// background only.
QWidget* makePreferencesPlaceholder(QWidget* parent);

}  // namespace sentrel
