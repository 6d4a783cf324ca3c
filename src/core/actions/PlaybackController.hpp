#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationRunner.hpp"
#include "core/actions/BrowserPause.hpp"
#include "core/actions/MediaPlayback.hpp"
#include "core/ports/Workspace.hpp"
#include "core/runtime/Clock.hpp"
#include "core/runtime/Task.hpp"

namespace sentrel {

struct BrowserVocabulary;

// Watch: pauses the media of the front application (a media element in a Safari or Google
// Chrome tab, or the Music or Spotify player) and later resumes exactly that media. It keeps at
// most one pause record, resumes only what it paused, and leaves alone what the user has since
// changed. Lives on the main executor; its awaits on scripts are its only suspension points,
// and a generation counter makes every flow that outlived a reset stop without touching the
// newer state.
class PlaybackController final : public MediaPlayback {
public:
    using BrowserPause = sentrel::BrowserPause;

    // The paused Music or Spotify track and the player position at the pause.
    struct PlayerPause {
        std::string bundleID;
        std::string trackID;
        double position = 0;
        bool operator==(const PlayerPause&) const = default;
    };

    // Runs one script with a time-out in whole seconds; gives the reply text or nothing.
    using ScriptRunner =
        std::function<Async<std::optional<std::string>>(std::string script, int timeout)>;
    // Gives a new UUID as text (36 characters with dashes).
    using UuidSource = std::function<std::string()>;

    PlaybackController(AutomationRunner& runner, Workspace& workspace, const Clock& clock,
                       UuidSource uuidSource);
    PlaybackController(AutomationRunner& runner, Workspace& workspace, const Clock& clock);

    // MediaPlayback
    void reset() override;
    // `bundleID` is the front application's identifier, "" when there is none.
    Async<std::optional<std::string>> pause(std::string bundleID) override;
    Async<std::optional<std::string>> resume() override;
    bool hasPauseRecord() const override { return browserPause_ || playerPause_; }

    // Sends one script of this controller on the playback lane (or to the injected runner).
    Async<std::optional<std::string>> runScript(AutomationScript script, int timeout);

    // Where every media player publishes the same media interface, the music-player role is the
    // player of the front application, whichever it is: with this on, an application outside
    // the four is paused as Music is, addressed by its identifier, and one whose desktop finds
    // no player for it ("not running") is an unsupported player as before. Off by default.
    void setAnyFrontPlayer(bool on) { anyFrontPlayer_ = on; }

    // When set, every script goes to `runner` instead of the automation lanes, and a resume no
    // longer checks that the paused application still runs.
    void setInjectedRunner(ScriptRunner runner) { injectedRunner_ = std::move(runner); }

    const std::optional<BrowserPause>& browserPause() const { return browserPause_; }
    const std::optional<PlayerPause>& playerPause() const { return playerPause_; }
    const std::shared_ptr<AutomationCancellation>& activeCommand() const { return activeCommand_; }
    std::optional<std::int32_t> lastEventError() const { return lastEventError_; }

private:
    Async<std::optional<std::string>> pausePlayer(std::string bundleID, std::string app,
                                                  std::int64_t generation,
                                                  bool unsupportedWhenMissing = false);
    Async<std::optional<std::string>> resumePlayer(std::int64_t generation);
    // The browser half (PlaybackControllerBrowser.cpp).
    Async<std::optional<std::string>> pauseBrowser(const BrowserVocabulary* browser,
                                                   std::int64_t generation);
    Async<std::optional<std::string>> resumeBrowser(std::int64_t generation);

    // The failure sentence for `lastEventError` when a script left one, else `fallback`. A
    // stalled lane, for example, gives
    // "Automation stalled. Wait for recovery or relaunch Sentrel.".
    std::string mappedFailureOr(const char* fallback) const;
    bool isRunning(const std::string& bundleID) const;

    AutomationRunner& runner_;
    Workspace& workspace_;
    const Clock& clock_;
    UuidSource uuidSource_;

    bool anyFrontPlayer_ = false;
    ScriptRunner injectedRunner_;
    std::optional<BrowserPause> browserPause_;
    std::optional<PlayerPause> playerPause_;
    std::int64_t generation_ = 0;
    // Token of the script in flight; reset() cancels it.
    std::shared_ptr<AutomationCancellation> activeCommand_;
    // Set by resume(), cleared by pause(): resume scripts queue behind departure actions.
    bool resuming_ = false;
    // The token's code after the last script sent through the automation lanes.
    std::optional<std::int32_t> lastEventError_;
};

}  // namespace sentrel
