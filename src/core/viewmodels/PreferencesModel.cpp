/*
 * Keeps the preferences window's own choices and turns every change, its own or a shared object's,
 * into one redraw request. The constructor ties the settings, camera and action change notices to
 * the coalescing redraw and keeps the subscriptions in the model's bag. The status getters read
 * the shared objects afresh on each call, so a redraw that runs on a later turn reads the values
 * stored by then.
 */
#include "core/viewmodels/PreferencesModel.hpp"

#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

PreferencesModel::PreferencesModel(Shared shared, std::function<void()> redraw)
    : shared_(shared), lifetime_(shared.main), redraw_(lifetime_, std::move(redraw)) {
    // One lambda serves all three notices; several notices in one turn still give a single redraw,
    // because a request made while one is pending returns at once.
    const auto changed = [this] { redraw_.request(); };
    shared_.settings.objectWillChange.connect(changed).store(subscriptions_);
    shared_.camera.objectWillChange.connect(changed).store(subscriptions_);
    shared_.actions.objectWillChange.connect(changed).store(subscriptions_);
}

void PreferencesModel::select(PrefsSection section) {
    // Re-selecting the section already shown asks for no redraw.
    if (selection_ == section)
        return;
    selection_ = section;
    redraw_.request();
}

void PreferencesModel::sendDiagnosticReport() {
    const SettingsManager& settings = shared_.settings;
    diagnosticReport_ = shared_.diagnostics.makeReport(settings.detectionEnabled.get(),
                                                       settings.watchModeEnabled.get(),
                                                       settings.shieldModeEnabled.get());
    showingDiagnosticReport_ = true;
    redraw_.request();
}

void PreferencesModel::reportSheetDismissed() {
    showingDiagnosticReport_ = false;
    redraw_.request();
}

std::optional<std::string> PreferencesModel::detectionError() const {
    return shared_.camera.detectionError.get();
}

bool PreferencesModel::showsRetryCamera() const {
    return shared_.camera.retriesExhausted.get();
}

std::optional<std::string> PreferencesModel::lastActionStatus() const {
    return shared_.actions.lastActionStatus.get();
}

void PreferencesModel::retryCamera() {
    shared_.camera.retryCamera();
}

}  // namespace sentrel
