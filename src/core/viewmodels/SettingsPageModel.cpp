/*
 * Wires the settings store's change notice to the page's coalescing redraw; the connection is kept
 * in changes_ for as long as the model lives.
 */
#include "core/viewmodels/SettingsPageModel.hpp"

#include "core/settings/SettingsManager.hpp"

namespace sentrel {

SettingsPageModel::SettingsPageModel(SettingsManager& settings, Executor& main,
                                     std::function<void()> redraw)
    : settings_(settings), lifetime_(main), redraw_(lifetime_, std::move(redraw)) {
    changes_ = settings_.objectWillChange.connect([this] { redraw_.request(); });
}

}  // namespace sentrel
