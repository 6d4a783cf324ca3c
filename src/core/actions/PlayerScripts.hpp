#pragma once

#include <string>
#include <string_view>

namespace sentrel {

// The scripts that pause and resume Music and Spotify. `app` is the application's name as
// scripts address it ("Music" or "Spotify").

// Reads "<track id>|<position>|<state>".
std::string playerStateScript(std::string_view app);
// Pauses, then reads back "<track id>|<position>".
std::string playerPauseScript(std::string_view app);
// Plays only when the same track is still paused within half a second of `position`; answers
// "ok" after playing and "changed" otherwise. The track id is outside text and gets escaped.
std::string playerGuardedResumeScript(std::string_view app, std::string_view trackID,
                                      double position);

}  // namespace sentrel
