#pragma once

#include <atomic>

#include "core/ports/PrivacyAccess.hpp"

namespace sentrel::sim {

// Access the test grants or refuses, with a count of each question. Any thread may ask (the
// simulated System Events asks from an automation thread).
class ScriptedPrivacyAccess final : public PrivacyAccess {
public:
    std::atomic<bool> trusted{true};
    std::atomic<bool> screenCaptureAllowed{true};
    std::atomic<int> trustChecks{0};
    std::atomic<int> preflights{0};
    std::atomic<int> requests{0};

    bool accessibilityTrusted() override {
        ++trustChecks;
        return trusted;
    }
    bool screenCapturePreflight() override {
        ++preflights;
        return screenCaptureAllowed;
    }
    bool screenCaptureRequest() override {
        ++requests;
        return screenCaptureAllowed;
    }
};

}  // namespace sentrel::sim
