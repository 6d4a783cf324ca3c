#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/runtime/Subscription.hpp"
#include "core/viewmodels/PageLifetime.hpp"
#include "core/viewmodels/PrefsSection.hpp"

namespace sentrel {

class ActionEngine;
class CameraPresenceManager;
class DiagnosticBuffer;
class SettingsManager;

// What the preferences window's content reads and owns, apart from drawing: the selected
// section, the last built diagnostic report and whether its sheet is shown. Everything else it
// shows is read from the shared objects, whose change notices ask for one redraw on the next
// turn (never inside the notice, which comes before the new value is stored). The model owns
// its page lifetime: a redraw still pending when the model goes does nothing. Main thread.
class PreferencesModel {
public:
    struct Shared {
        SettingsManager& settings;
        CameraPresenceManager& camera;
        ActionEngine& actions;
        DiagnosticBuffer& diagnostics;
        Executor& main;
    };

    // `redraw` runs on a later turn after any change of the shared objects or of this model.
    PreferencesModel(Shared shared, std::function<void()> redraw);

    PrefsSection selection() const { return selection_; }
    // Pressing a sidebar row: selects its section (pressing the selected row changes nothing).
    void select(PrefsSection section);

    // The report button: builds the report from the current monitoring, Watch and Shield
    // settings, keeps it and shows the sheet.
    void sendDiagnosticReport();
    // The sheet closed: it is no longer shown; the report stays as it was.
    void reportSheetDismissed();
    const std::optional<std::string>& diagnosticReport() const { return diagnosticReport_; }
    bool showingDiagnosticReport() const { return showingDiagnosticReport_; }

    // The detail pane's optional status items, as the shared objects hold them now.
    std::optional<std::string> detectionError() const;
    bool showsRetryCamera() const;
    std::optional<std::string> lastActionStatus() const;
    void retryCamera();

    SettingsManager& settings() const { return shared_.settings; }
    PageLifetime& lifetime() { return lifetime_; }

private:
    Shared shared_;
    PageLifetime lifetime_;
    PageRedraw redraw_;
    SubscriptionBag subscriptions_;
    PrefsSection selection_ = PrefsSection::general;
    std::optional<std::string> diagnosticReport_;
    bool showingDiagnosticReport_ = false;
};

}  // namespace sentrel
