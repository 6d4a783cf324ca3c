#pragma once

#include "core/actions/BrowserPlayerControl.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/SimBrowserPlayers.hpp"

namespace sentrel::sim {

// Safari or Google Chrome on a desktop where a browser offers its players, not its tabs: the
// browser's scripts are answered as such a desktop's script host answers them, by
// `control` over the players in `players`. Both browsers share the two, as they share a desktop's
// media interface and its one script host.
class SimPlayerBrowser final : public ScriptableApp {
public:
    SimPlayerBrowser(ScriptableDesktop& desktop, BrowserVocabulary::Kind kind,
                     SimBrowserPlayers& players, BrowserPlayerControl& control)
        : ScriptableApp(desktop, std::string(vocabulary(kind).bundleID),
                        std::string(vocabulary(kind).app)),
          players_(players),
          control_(control) {}

    ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& /*context*/) override {
        if (!BrowserPlayerControl::answers(intent))
            return error(automationNotHandled);
        // The players answer at once: nothing here waits on virtual time, so the active
        // procedure has nothing to end.
        return control_.answer(intent, players_, {});
    }

private:
    static const BrowserVocabulary& vocabulary(BrowserVocabulary::Kind kind) {
        return kind == BrowserVocabulary::Kind::safari ? BrowserVocabulary::safari()
                                                       : BrowserVocabulary::chrome();
    }

    SimBrowserPlayers& players_;
    BrowserPlayerControl& control_;
};

}  // namespace sentrel::sim
