#pragma once

#include <string>

#include "core/actions/ActionScripts.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/SimBrowser.hpp"
#include "platform/sim/SimPlayer.hpp"

namespace sentrel::sim {

// The four applications Watch controls, added to a desktop: Music, Spotify, Safari and Google
// Chrome, all running, with no windows and no track.
struct MediaApplications {
    SimPlayer& music;
    SimPlayer& spotify;
    SimBrowser& safari;
    SimBrowser& chrome;
};

inline MediaApplications addMediaApplications(ScriptableDesktop& desktop) {
    return MediaApplications{
        desktop.add<SimPlayer>(std::string(ActionScripts::musicBundleID), "Music"),
        desktop.add<SimPlayer>(std::string(ActionScripts::spotifyBundleID), "Spotify"),
        desktop.add<SimBrowser>(BrowserVocabulary::Kind::safari),
        desktop.add<SimBrowser>(BrowserVocabulary::Kind::chrome),
    };
}

}  // namespace sentrel::sim
