#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/ports/Application.hpp"

namespace sentrel {

// The reasons for which the application shows as a regular one: one per open window that needs
// it ("preferences", "onboarding"). While the set is empty the application shows only its
// status item. The process has one set (the composition root's); main thread only, no lock.
class ActivationReasons {
public:
    static constexpr std::string_view kPreferences = "preferences";
    static constexpr std::string_view kOnboarding = "onboarding";

    explicit ActivationReasons(Application& application) : application_(application) {}

    // acquireRegularActivation: the reason joins the set (at most once), then the policy becomes
    // regular at once.
    void acquireRegularActivation(std::string_view reason);
    // releaseRegularActivation: the reason leaves the set (a missing one is no error), then the
    // policy is recomputed from the set: accessory when empty, else regular.
    void releaseRegularActivation(std::string_view reason);

    const std::set<std::string, std::less<>>& regularActivationReasons() const {
        return regularActivationReasons_;
    }

private:
    Application& application_;
    std::set<std::string, std::less<>> regularActivationReasons_;
};

}  // namespace sentrel
