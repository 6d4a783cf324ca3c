#pragma once

namespace sentrel {

// The preferences window's controller: one panel for the whole process, built on first use.
// Main thread.
class PreferencesWindow {
public:
    virtual ~PreferencesWindow() = default;
    // Shows the panel, makes it the key window and orders it to the front (the window
    // controller's showWindow: with the delegate as sender).
    virtual void showWindow() = 0;
};

}  // namespace sentrel
