#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/windows/onboarding/OnboardingEnvironment.hpp"
#include "core/ports/KeyValueStore.hpp"

namespace sentrel {

class ActivationReasons;
class Application;
class OnboardingView;
class WindowFrameAutosave;

// The onboarding window's controller: one window of 520 x 600, titled but with an empty title,
// closable, neither resizable nor minimizable, kept above other windows, moved by dragging its
// background. It opens centred, or where it stood last time ("SentrelOnboarding" in the
// defaults) when that is still on a screen. While it is open it holds the "onboarding"
// open-window reason; every way of closing it (finishing or the window manager's close) releases
// it. Made once, on first use, and kept for the process. Main thread.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 600;
    static constexpr const char* kAutosaveName = "SentrelOnboarding";

    OnboardingWindowController(OnboardingEnvironment environment, KeyValueStore& defaults,
                               ActivationReasons& activation, Application& application);
    ~OnboardingWindowController() override;

    // Holds the "onboarding" reason, shows the window, makes it the key window in front and
    // activates the application.
    void show();
    // Another window of the application comes to the front (the preferences): the panel stops
    // being kept above other windows, so it does not cover that window. It stays open.
    void yieldToOtherWindows();
    // The window is closing, however it was closed.
    void windowWillClose();

    QWidget* window() const { return panel_; }
    OnboardingView& view() const { return *view_; }

private:
    ActivationReasons& activation_;
    Application& application_;
    QPointer<QWidget> panel_;
    OnboardingView* view_ = nullptr;
    std::unique_ptr<WindowFrameAutosave> frame_;
};

}  // namespace sentrel
