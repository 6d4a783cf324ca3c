#pragma once

#include "core/ports/PrivacyAccess.hpp"

namespace sentrel::sim {

// Access the test grants or refuses, with a count of each question.
class ScriptedPrivacyAccess final : public PrivacyAccess {
public:
    bool trusted = true;
    bool screenCaptureAllowed = true;
    int trustChecks = 0;
    int preflights = 0;
    int requests = 0;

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
