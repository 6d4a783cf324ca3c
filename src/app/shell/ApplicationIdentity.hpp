#pragma once

namespace sentrel {

// The names by which a desktop ties Sentrel's windows, notifications and launcher together, all
// from the application id "com.tallowmere.sentrel" (the desktop entry's name):
// - the desktop file name (Wayland's app id, and what Qt's portals and notifications announce);
// - the application name "Sentrel", which Qt's X11 windows carry as their WM_CLASS class, the
//   desktop entry's StartupWMClass;
// - the window icon: the installed theme icon of that id, else the same icon built in, so every
//   window carries it (_NET_WM_ICON) even from a build folder.
// Called once, right after the QApplication is made.
void announceApplicationIdentity();

inline constexpr const char* kApplicationId = "com.tallowmere.sentrel";
inline constexpr const char* kApplicationName = "Sentrel";

}  // namespace sentrel
