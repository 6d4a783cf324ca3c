#pragma once

#include <functional>

#include "core/ports/PreferencesWindow.hpp"

namespace sentrel::sim {

class RecordingPreferencesWindow final : public PreferencesWindow {
public:
    void showWindow() override {
        ++shows;
        if (onShow)
            onShow();
    }
    int shows = 0;
    std::function<void()> onShow;
};

}  // namespace sentrel::sim
