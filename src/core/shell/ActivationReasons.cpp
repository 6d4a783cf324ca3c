#include "core/shell/ActivationReasons.hpp"

namespace sentrel {

void ActivationReasons::acquireRegularActivation(std::string_view reason) {
    regularActivationReasons_.emplace(reason);
    application_.setActivationPolicy(ActivationPolicy::regular);
}

void ActivationReasons::releaseRegularActivation(std::string_view reason) {
    if (auto found = regularActivationReasons_.find(reason);
        found != regularActivationReasons_.end())
        regularActivationReasons_.erase(found);
    application_.setActivationPolicy(regularActivationReasons_.empty() ? ActivationPolicy::accessory
                                                                       : ActivationPolicy::regular);
}

}  // namespace sentrel
