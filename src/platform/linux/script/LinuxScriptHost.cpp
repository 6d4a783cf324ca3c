#include "platform/linux/script/LinuxScriptHost.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/ScriptText.hpp"
#include "platform/linux/dbus/Variants.hpp"
#include "platform/linux/desktop/ApplicationIdentities.hpp"

extern char** environ;

namespace sentrel::linux_platform {
namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// How often the active procedure is asked while a locker takes its time to answer Lock.
constexpr std::chrono::milliseconds kLockPollInterval{100};
// How often a locker that has not replied yet is asked whether it shows its lock.
constexpr std::chrono::milliseconds kLockShowingInterval{250};

// The application identity a player script addresses: Music and Spotify by their names, any
// other player by its application's identity itself.
std::string playerIdentity(std::string_view app) {
    if (app == "Music")
        return std::string(ActionScripts::musicBundleID);
    if (app == "Spotify")
        return std::string(ActionScripts::spotifyBundleID);
    return std::string(app);
}

constexpr const char* kMprisRoot = "org.mpris.MediaPlayer2";

// How long a player may take to carry out Pause: some (Firefox) answer the call at once and
// stop a moment later, so the state read right after it still says Playing, with an estimated
// position. The pause is read back until it shows, within this bound.
constexpr std::chrono::milliseconds kPauseSettleTimeout{1000};
constexpr std::chrono::milliseconds kPauseSettleInterval{40};

constexpr std::string_view kMprisPrefix = "org.mpris.MediaPlayer2.";

// The first label of an MPRIS name after the common prefix: "chromium" for
// "org.mpris.MediaPlayer2.chromium.instance4711".
std::string_view playerLabel(std::string_view busName) {
    if (!busName.starts_with(kMprisPrefix))
        return {};
    busName.remove_prefix(kMprisPrefix.size());
    return busName.substr(0, busName.find('.'));
}

}  // namespace

std::optional<BrowserVocabulary::Kind> browserRoleOf(std::string_view busName) {
    const std::string_view label = playerLabel(busName);
    if (label == "firefox" || label == "firefox-esr" || label == "firefox_esr")
        return BrowserVocabulary::Kind::safari;
    for (const std::string_view chromium :
         {"chromium", "chrome", "google-chrome", "google_chrome", "brave", "vivaldi", "msedge",
          "edge", "opera", "yandex_browser"}) {
        if (label == chromium)
            return BrowserVocabulary::Kind::chrome;
    }
    return std::nullopt;
}

namespace {

// The command names (as /proc shows them, at most 15 characters) of each browser role.
bool isBrowserProcess(std::string_view name, BrowserVocabulary::Kind role) {
    if (role == BrowserVocabulary::Kind::safari)
        return name == "firefox" || name == "firefox-esr" || name == "firefox-bin";
    for (const std::string_view chromium : {"chromium", "chrome", "brave", "vivaldi-bin", "msedge",
                                            "opera", "chromium-browse", "google-chrome"}) {
        if (name == chromium)
            return true;
    }
    return false;
}

std::vector<std::string> procCommandNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

ScriptOutcome errorOutcome(std::int32_t code) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::error;
    outcome.number = code;
    return outcome;
}

ScriptOutcome textOutcome(std::string text) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::text;
    outcome.text = std::move(text);
    return outcome;
}

// What a command without a result gives back (a Shortcut without output, a keystroke).
ScriptOutcome noTextOutcome() {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::noText;
    return outcome;
}

std::optional<std::int32_t> poll(const ScriptHost::ActiveProc& activeProc) {
    if (!activeProc)
        return std::nullopt;
    const std::int32_t code = activeProc();
    if (code != 0)
        return code;
    return std::nullopt;
}

// The error number a failed bus call stands for.
std::int32_t codeOf(const BusError& error) {
    const std::string& name = error.name();
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut")
        return automationTimedOut;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected")
        return automationNotRunning;
    return automationNotHandled;
}

// One reading of a player's Player interface.
struct PlayerReading {
    std::optional<std::string> trackID;
    std::string state;
    double position = 0;
    // Whether the player reports a position at all (some browser sessions do not).
    bool hasPosition = false;
    std::string title;
    std::string artist;
};

// One MPRIS player, reached through the unique name of the connection that owns it.
struct MprisPlayer {
    BusConnection& bus;
    std::string owner;
};

PlayerReading readPlayer(const MprisPlayer& player) {
    const auto reply = player.bus.call(BusCall{player.owner, kMprisPath, kProperties, "GetAll",
                                               g_variant_new("(s)", kMprisPlayer), "(a{sv})"});
    const auto properties = variants::child(reply.get(), 0);

    PlayerReading reading;
    if (const auto metadata = variants::lookup(properties.get(), "Metadata")) {
        // An object path; older Spotify clients send a plain string.
        const auto id = variants::lookup(metadata.get(), "mpris:trackid");
        reading.trackID = variants::stringOf(id.get());
        const auto title = variants::lookup(metadata.get(), "xesam:title");
        if (const auto text = variants::plainStringOf(title.get()))
            reading.title = *text;
        const auto artist = variants::lookup(metadata.get(), "xesam:artist");
        if (const auto artists = variants::stringsOf(artist.get()); artists && !artists->empty())
            reading.artist = artists->front();
    }
    const auto playback = variants::lookup(properties.get(), "PlaybackStatus");
    if (const auto found = variants::plainStringOf(playback.get())) {
        const std::string status = *found;
        if (status == "Playing")
            reading.state = "playing";
        else if (status == "Paused")
            reading.state = "paused";
        else if (status == "Stopped")
            reading.state = "stopped";
        else
            reading.state = status;
    }
    const auto position = variants::lookup(properties.get(), "Position");
    if (const auto found = variants::int64Of(position.get())) {
        reading.position = static_cast<double>(*found) / 1e6;
        reading.hasPosition = true;
    }
    return reading;
}

void callPlayer(const MprisPlayer& player, const char* method) {
    player.bus.call(BusCall{player.owner, kMprisPath, kMprisPlayer, method});
}

// A player's DesktopEntry property, "" when it has none or does not say.
std::string desktopEntryOf(const MprisPlayer& player) {
    try {
        const auto reply =
            player.bus.call(BusCall{player.owner, kMprisPath, kProperties, "Get",
                                    g_variant_new("(ss)", kMprisRoot, "DesktopEntry"), "(v)"});
        const auto entry = variants::unboxed(variants::child(reply.get(), 0));
        if (const auto text = variants::plainStringOf(entry.get()))
            return *text;
    } catch (const BusError&) {
    }
    return {};
}

// The command name of process `pid`, "" when it cannot be read.
std::string commandNameOf(std::uint32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A pause that was sent: where the player stood before it and where it settled.
struct SettledPause {
    PlayerReading before;
    PlayerReading settled;
    // From the Pause call to the reading that showed it paused (or to giving up).
    double seconds = 0;
};

// The tolerance a resume allows for the positions of a player paused so.
double toleranceOf(const SettledPause& pause) {
    const bool positioned = pause.before.hasPosition && pause.settled.hasPosition;
    return resumePositionTolerance(
        positioned && positionsInWholeSeconds({pause.before.position, pause.settled.position}),
        pause.seconds);
}

// Reads each player back until its pause shows or the bound passes, asking the active
// procedure between the reads; the code of the procedure when it gave up.
std::optional<std::int32_t> awaitSettled(
    const std::vector<std::pair<MprisPlayer*, SettledPause*>>& pending,
    std::chrono::steady_clock::time_point sent, const ScriptHost::ActiveProc& activeProc) {
    std::vector<bool> done(pending.size(), false);
    const auto deadline = sent + kPauseSettleTimeout;
    while (true) {
        bool waiting = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (done[i])
                continue;
            auto& [player, pause] = pending[i];
            try {
                pause->settled = readPlayer(*player);
            } catch (const BusError&) {
                done[i] = true;  // gone or silent: its last reading stands
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            pause->seconds = std::chrono::duration<double>(now - sent).count();
            done[i] = pause->settled.state != "playing" || now >= deadline;
            waiting = waiting || !done[i];
        }
        if (!waiting)
            break;
        if (const auto code = poll(activeProc))
            return code;
        std::this_thread::sleep_for(kPauseSettleInterval);
    }
    return std::nullopt;
}

}  // namespace

LinuxScriptHost::LinuxScriptHost() : LinuxScriptHost(BusAddresses::ofThisSession()) {}

LinuxScriptHost::LinuxScriptHost(const BusAddresses& addresses,
                                 std::shared_ptr<LinuxShortcuts> shortcuts)
    : session_(BusConnection::open(addresses.session)),
      system_(BusConnection::open(addresses.system)),
      shortcuts_(std::move(shortcuts)) {}

LinuxScriptHost::~LinuxScriptHost() = default;

ScriptOutcome LinuxScriptHost::execute(const ScriptRun& run, ActiveProc activeProc) {
    // Only the system's own scripts are answered, by what they ask for; a text is never run.
    const auto& intent = run.intent;
    if (!intent)
        return errorOutcome(automationNotHandled);
    run.notifyStarted();
    if (const auto code = poll(activeProc))
        return errorOutcome(*code);

    return std::visit(
        [&](const auto& decoded) -> ScriptOutcome {
            using Decoded = std::decay_t<decltype(decoded)>;
            if constexpr (std::is_same_v<Decoded, PlayerStateIntent> ||
                          std::is_same_v<Decoded, PlayerPauseIntent> ||
                          std::is_same_v<Decoded, PlayerGuardedPlayIntent>) {
                return answerPlayer(*intent, playerIdentity(decoded.app), activeProc);
            } else if constexpr (std::is_same_v<Decoded, LockKeystrokeIntent>) {
                return answerLock(true, run.timeout, activeProc);
            } else if constexpr (std::is_same_v<Decoded, ShortcutRunIntent>) {
                return answerShortcut(decoded, run.timeout, activeProc);
            } else if constexpr (std::is_same_v<Decoded, ShortcutExistsIntent>) {
                return answerShortcutExists(decoded.name);
            } else if constexpr (std::is_same_v<Decoded, TabIdentifyIntent>) {
                // The front "tab" is the browser's media: the application in front is the
                // browser, and its players are what a pause can reach.
                return textOutcome(kBrowserTab);
            } else if constexpr (std::is_same_v<Decoded, TabPauseIntent>) {
                return answerBrowserPause(decoded.browser, decoded.token, activeProc);
            } else if constexpr (std::is_same_v<Decoded, TabPauseCheckIntent>) {
                std::lock_guard guard(browserPausesMutex_);
                const auto found = browserPauses_.find(decoded.token);
                return textOutcome(
                    found != browserPauses_.end() && !found->second.empty() ? "true" : "false");
            } else if constexpr (std::is_same_v<Decoded, TabResumeIntent>) {
                return answerBrowserResume(decoded.token, activeProc);
            } else {
                static_assert(std::is_same_v<Decoded, TabJavaScriptCheckIntent>);
                // "2" when the browser's media can be reached now: it publishes a player.
                return textOutcome(browserPlayers(decoded.browser).empty() ? "0" : "2");
            }
        },
        *intent);
}

std::vector<std::string> LinuxScriptHost::browserPlayers(BrowserVocabulary::Kind role) {
    std::vector<std::string> players;
    if (!session_)
        return players;
    for (const auto& name : session_->names()) {
        if (browserRoleOf(name) == role)
            players.push_back(name);
    }
    std::sort(players.begin(), players.end());
    return players;
}

ScriptOutcome LinuxScriptHost::answerBrowserPause(BrowserVocabulary::Kind role,
                                                  const std::string& token,
                                                  const ActiveProc& activeProc) {
    // Every playing player is sent its Pause first, and then all are read back together, so
    // that players that are slow to settle do not add up.
    struct Sent {
        std::string busName;
        std::string owner;
        std::unique_ptr<MprisPlayer> player;
        SettledPause pause;
    };
    std::vector<Sent> sent;
    // When the procedure ends the script halfway, what was paused by then is still kept, so
    // that the check that follows finds it and the return resumes it.
    std::optional<std::int32_t> aborted;
    for (const auto& name : browserPlayers(role)) {
        if ((aborted = poll(activeProc)))
            break;
        const auto owner = session_->ownerOf(name);
        if (!owner)
            continue;  // gone since the listing
        try {
            auto player = std::make_unique<MprisPlayer>(MprisPlayer{*session_, *owner});
            const PlayerReading before = readPlayer(*player);
            if (before.state != "playing")
                continue;
            if ((aborted = poll(activeProc)))
                break;
            callPlayer(*player, "Pause");
            sent.push_back(Sent{name, *owner, std::move(player), SettledPause{before, before}});
        } catch (const BusError&) {
            // This player left or would not pause; the others still count.
        }
    }
    if (!aborted) {
        const auto sentAt = std::chrono::steady_clock::now();
        std::vector<std::pair<MprisPlayer*, SettledPause*>> pending;
        for (auto& each : sent)
            pending.emplace_back(each.player.get(), &each.pause);
        aborted = awaitSettled(pending, sentAt, activeProc);
    }

    std::vector<BrowserPauseEntry> paused;
    for (const auto& each : sent) {
        const PlayerReading& before = each.pause.before;
        const PlayerReading& after = each.pause.settled;
        BrowserPauseEntry entry;
        entry.busName = each.busName;
        entry.owner = each.owner;
        entry.trackID = after.trackID.value_or(before.trackID.value_or(""));
        // A pause that had not shown by the last reading leaves only an estimate of where the
        // player stopped: the resume then holds it to its media and its state, not a position.
        if (after.hasPosition && after.state != "playing")
            entry.position = after.position;
        entry.tolerance = toleranceOf(each.pause);
        entry.title = after.title;
        entry.artist = after.artist;
        paused.push_back(std::move(entry));
    }
    if (paused.empty())
        return aborted ? errorOutcome(*aborted) : textOutcome("");
    {
        std::lock_guard guard(browserPausesMutex_);
        // Only the newest pause is ever resumed; older records go.
        browserPauses_.clear();
        browserPauses_[token] = std::move(paused);
    }
    if (aborted)
        return errorOutcome(*aborted);
    return textOutcome(kBrowserTab);
}

ScriptOutcome LinuxScriptHost::answerBrowserResume(const std::string& token,
                                                   const ActiveProc& activeProc) {
    std::vector<BrowserPauseEntry> entries;
    {
        std::lock_guard guard(browserPausesMutex_);
        const auto found = browserPauses_.find(token);
        if (found == browserPauses_.end())
            return textOutcome("missing");
        entries = found->second;
    }
    bool played = false;
    std::optional<std::int32_t> failure;
    for (const auto& entry : entries) {
        if (const auto code = poll(activeProc))
            return errorOutcome(*code);
        // The same connection still owns the name: a browser that restarted is another one.
        const auto owner = session_ ? session_->ownerOf(entry.busName) : std::nullopt;
        if (!owner || *owner != entry.owner)
            continue;
        try {
            const auto player = std::make_unique<MprisPlayer>(MprisPlayer{*session_, *owner});
            const PlayerReading now = readPlayer(*player);
            // Positions count only when the player reported one at the pause and reports one
            // now.
            const std::optional<double> position = entry.position && now.hasPosition
                                                       ? std::optional<double>(now.position)
                                                       : std::nullopt;
            if (!resumeGuardHolds(entry.trackID, entry.position.value_or(0),
                                  now.trackID.value_or(""), now.state, position, entry.tolerance))
                continue;
            if (const auto code = poll(activeProc))
                return errorOutcome(*code);
            callPlayer(*player, "Play");
            played = true;
        } catch (const BusError& error) {
            failure = codeOf(error);
        }
    }
    if (!played && failure)
        return errorOutcome(*failure);  // kept for the retries
    {
        std::lock_guard guard(browserPausesMutex_);
        browserPauses_.erase(token);
    }
    // Nothing that was paused is still there as it was: the tab changed.
    return textOutcome(played ? "done" : "missing");
}

ScriptOutcome LinuxScriptHost::answerShortcut(const ShortcutRunIntent& intent, int timeout,
                                              const ActiveProc& activeProc) {
    // Without anything of the user's under its name, the lock Shortcut is the session's own lock.
    if (intent.name == ActionScripts::lockShortcutName &&
        !(shortcuts_ && shortcuts_->present(intent.name)))
        return answerLock(false, timeout, activeProc);
    // A Shortcut's own block is inside the script's; the shorter limit holds.
    if (shortcuts_)
        return shortcuts_->run(
            intent.name, std::min(timeout, intent.innerTimeout.value_or(timeout)), activeProc);
    // No Shortcut by that name: it runs as a missing one does.
    return noTextOutcome();
}

ScriptOutcome LinuxScriptHost::answerShortcutExists(const std::string& name) {
    // True exactly when running it can lock: a file of the user's that would be refused cannot.
    bool exists = shortcuts_ && shortcuts_->exists(name);
    if (!exists && name == ActionScripts::lockShortcutName &&
        !(shortcuts_ && shortcuts_->present(name)))
        exists = lockerPresent();
    return textOutcome(exists ? "true" : "false");
}

std::vector<LinuxScriptHost::Player> LinuxScriptHost::playersOf(const std::string& identity) {
    std::vector<Player> players;
    if (!session_)
        return players;
    auto names = session_->names();
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Browsers keep their own roles.
        if (!name.starts_with(kMprisPrefix) || browserRoleOf(name))
            continue;
        const auto owner = session_->ownerOf(name);
        if (!owner)
            continue;  // gone since the listing
        PlayerFacts facts{name, {}, {}};
        bool belongs = playerBelongsTo(identity, facts);
        if (!belongs) {
            const auto proxy = std::make_unique<MprisPlayer>(MprisPlayer{*session_, *owner});
            facts.desktopEntry = desktopEntryOf(*proxy);
            belongs = playerBelongsTo(identity, facts);
        }
        if (!belongs) {
            if (const auto pid = session_->processOf(*owner)) {
                facts.processName = commandNameOf(*pid);
                belongs = playerBelongsTo(identity, facts);
            }
        }
        if (belongs)
            players.push_back(Player{name, *owner});
    }
    return players;
}

ScriptOutcome LinuxScriptHost::answerPlayer(const AutomationIntent& intent,
                                            const std::string& identity,
                                            const ActiveProc& activeProc) {
    if (!session_)
        return errorOutcome(automationNotRunning);
    const auto players = playersOf(identity);
    if (const auto code = poll(activeProc))
        return errorOutcome(*code);
    if (players.empty())
        return errorOutcome(automationNotRunning);
    const auto* guarded = std::get_if<PlayerGuardedPlayIntent>(&intent);
    std::string busName = players.front().busName;
    try {
        // When the application has several players (mpv runs one per process), the one that
        // plays is the one to read and pause, and the one on the paused track the one to
        // resume. Calls go to the unique name: a player that quit meanwhile is not started
        // again.
        std::unique_ptr<MprisPlayer> player;
        PlayerReading reading;
        for (const auto& candidate : players) {
            auto proxy = std::make_unique<MprisPlayer>(MprisPlayer{*session_, candidate.owner});
            PlayerReading candidateReading;
            try {
                candidateReading = readPlayer(*proxy);
            } catch (const BusError&) {
                if (players.size() > 1)
                    continue;
                throw;
            }
            const bool wanted = guarded ? candidateReading.trackID == guarded->trackID
                                        : candidateReading.state == "playing";
            if (!player || wanted) {
                player = std::move(proxy);
                reading = std::move(candidateReading);
                busName = candidate.busName;
            }
            if (wanted)
                break;
        }
        if (!player)
            return errorOutcome(automationNotRunning);
        if (const auto code = poll(activeProc))
            return errorOutcome(*code);
        if (!reading.trackID)
            return errorOutcome(automationNoSuchObject);

        if (std::holds_alternative<PlayerStateIntent>(intent))
            return textOutcome(*reading.trackID + "|" + formatShortestDouble(reading.position) +
                               "|" + reading.state);

        if (std::holds_alternative<PlayerPauseIntent>(intent)) {
            if (reading.state == "playing") {
                SettledPause pause{reading, reading};
                const auto sent = std::chrono::steady_clock::now();
                callPlayer(*player, "Pause");
                if (const auto code = poll(activeProc))
                    return errorOutcome(*code);
                // Where it stopped, read once the pause has shown.
                if (const auto code = awaitSettled({{player.get(), &pause}}, sent, activeProc))
                    return errorOutcome(*code);
                reading = pause.settled;
                if (const auto code = poll(activeProc))
                    return errorOutcome(*code);
                if (!reading.trackID)
                    return errorOutcome(automationNoSuchObject);
            }
            return textOutcome(*reading.trackID + "|" + formatShortestDouble(reading.position));
        }

        if (!resumeGuardHolds(guarded->trackID, guarded->position, *reading.trackID, reading.state,
                              reading.position))
            return textOutcome("changed");
        callPlayer(*player, "Play");
        if (const auto code = poll(activeProc))
            return errorOutcome(*code);
        return textOutcome("ok");
    } catch (const BusError& error) {
        // A player that left the bus halfway through is no longer running.
        if (!session_->ownerOf(busName))
            return errorOutcome(automationNotRunning);
        return errorOutcome(codeOf(error));
    }
}

ScriptOutcome LinuxScriptHost::answerLock(bool keystroke, int timeout,
                                          const ActiveProc& activeProc) {
    const LockResult result = lockSession(timeout, activeProc);
    if (result.failure)
        return errorOutcome(*result.failure);
    // The locker took the request: that is an accepted request, whose confirmation comes from
    // the locker's own state.
    if (result.locked)
        return textOutcome("");
    // No locker: the lock Shortcut ran as a missing one does (the caller then looks at the
    // session itself), and there is nothing to send the keystroke to.
    return keystroke ? errorOutcome(automationNotRunning) : noTextOutcome();
}

// The lockers are asked in the table's order, logind last. One that refuses gives way to the
// next; one that shows its lock has taken the request, replied or not; one that has done
// neither when the script's time is up has timed out, and nobody else is asked: it is the
// session's locker, and it may still be fading the screen out.
LinuxScriptHost::LockResult LinuxScriptHost::lockSession(int timeout,
                                                         const ActiveProc& activeProc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    const auto ask = [&](BusConnection& bus, std::string_view name, std::string_view path,
                         std::string_view interface, bool message,
                         bool askShowing) -> std::optional<LockResult> {
        const auto owner = bus.ownerOf(std::string(name));
        if (const auto code = poll(activeProc))
            return LockResult{false, code};
        if (!owner)
            return std::nullopt;
        switch (callLock(bus, *owner, path, interface, message, askShowing, deadline, activeProc)) {
            case LockCall::taken:
                return LockResult{true, poll(activeProc)};
            case LockCall::refused:
                if (const auto code = poll(activeProc))
                    return LockResult{false, code};
                return std::nullopt;  // this one would not lock; the next may
            case LockCall::timedOut:
                return LockResult{false, poll(activeProc).value_or(automationTimedOut)};
            case LockCall::abandoned:
                return LockResult{false, poll(activeProc).value_or(automationUserCancelled)};
        }
        return std::nullopt;
    };
    if (session_) {
        for (const auto& locker : kScreenLockers) {
            if (auto result = ask(*session_, locker.name, locker.path, locker.name,
                                  locker.lockTakesMessage, true))
                return *result;
        }
    }
    if (xscreensaver_ && xscreensaver_->running()) {
        switch (lockXScreenSaver(deadline, activeProc)) {
            case LockCall::taken:
                return LockResult{true, poll(activeProc)};
            case LockCall::refused:
                break;
            case LockCall::timedOut:
                return LockResult{false, poll(activeProc).value_or(automationTimedOut)};
            case LockCall::abandoned:
                return LockResult{false, poll(activeProc).value_or(automationUserCancelled)};
        }
        if (const auto code = poll(activeProc))
            return LockResult{false, code};
    }
    if (!system_)
        return {};
    auto result = ask(*system_, LogindSession::name, LogindSession::path, LogindSession::interface,
                      false, false);
    return result.value_or(LockResult{});
}

LinuxScriptHost::LockCall LinuxScriptHost::lockXScreenSaver(
    std::chrono::steady_clock::time_point deadline, const ActiveProc& activeProc) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program(XScreenSaver::command);
    std::string displayOption = "-display";
    std::string display = xscreensaver_->displayName();
    std::string lockOption = "-lock";
    char* argv[] = {program.data(), displayOption.data(), display.data(), lockOption.data(),
                    nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return LockCall::refused;

    const auto end = [pid](LockCall call) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
        return call;
    };
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? LockCall::taken
                                                                 : LockCall::refused;
        if (done < 0)
            return LockCall::refused;
        if (poll(activeProc))
            return end(LockCall::abandoned);
        if (std::chrono::steady_clock::now() >= deadline)
            return end(LockCall::timedOut);
        std::this_thread::sleep_for(kLockPollInterval);
    }
}

LinuxScriptHost::LockCall LinuxScriptHost::callLock(BusConnection& bus, const std::string& owner,
                                                    std::string_view path,
                                                    std::string_view interface, bool message,
                                                    bool askShowing,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    const ActiveProc& activeProc) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0)
        return LockCall::timedOut;

    struct Reply {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<std::string> error;  // the error's name, when there was one
        bool done = false;
    };
    const auto reply = std::make_shared<Reply>();
    // Cinnamon's Lock takes the message for the lock screen: none.
    const auto pending =
        bus.callAsync(BusCall{owner, std::string(path), std::string(interface), "Lock",
                              message ? g_variant_new("(s)", "") : nullptr, nullptr, remaining},
                      [reply](const std::string& error) {
                          {
                              std::lock_guard guard(reply->mutex);
                              if (!error.empty())
                                  reply->error = error;
                              reply->done = true;
                          }
                          reply->answered.notify_all();
                      });

    // A locker that shows its lock has taken the request, whether it replies or not:
    // mate-screensaver never replies to Lock at all.
    const auto showing = [&] {
        try {
            const auto active = bus.call(BusCall{owner, std::string(path), std::string(interface),
                                                 "GetActive", nullptr, "(b)"});
            gboolean shown = FALSE;
            g_variant_get(active.get(), "(b)", &shown);
            return shown != FALSE;
        } catch (const BusError&) {
            return false;
        }
    };
    auto nextLook = std::chrono::steady_clock::now() + kLockShowingInterval;
    std::unique_lock lock(reply->mutex);
    while (!reply->done) {
        lock.unlock();
        if (poll(activeProc)) {
            pending->cancel();
            return LockCall::abandoned;
        }
        if (askShowing && std::chrono::steady_clock::now() >= nextLook) {
            if (showing()) {
                pending->cancel();
                return LockCall::taken;
            }
            nextLook = std::chrono::steady_clock::now() + kLockShowingInterval;
        }
        lock.lock();
        reply->answered.wait_for(lock, kLockPollInterval, [&reply] { return reply->done; });
    }
    if (!reply->error)
        return LockCall::taken;
    return codeOf(BusError(*reply->error, "")) == automationTimedOut ? LockCall::timedOut
                                                                     : LockCall::refused;
}

bool LinuxScriptHost::ownedOnSession(const std::string& name) {
    return session_ && session_->ownerOf(name).has_value();
}

bool LinuxScriptHost::lockerPresent() {
    for (const auto& locker : kScreenLockers) {
        if (ownedOnSession(std::string(locker.name)))
            return true;
    }
    if (xscreensaver_ && xscreensaver_->running())
        return true;
    return system_ && system_->ownerOf(std::string(LogindSession::name)).has_value();
}

std::int32_t LinuxScriptHost::permission(std::string_view bundleId, bool /*ask*/) {
    if (bundleId == ActionScripts::musicBundleID || bundleId == ActionScripts::spotifyBundleID)
        return playersOf(std::string(bundleId)).empty() ? automationNotRunning : 0;
    // Browsers need no consent here: a browser that runs is reachable as far as a probe can
    // tell, and whether it publishes its media is the browser check's to say.
    if (bundleId == ActionScripts::safariBundleID || bundleId == ActionScripts::chromeBundleID) {
        const auto role = BrowserVocabulary::forBundleID(bundleId).kind;
        if (!browserPlayers(role).empty())
            return 0;
        const auto names = processNames_ ? processNames_() : procCommandNames();
        const bool running = std::any_of(names.begin(), names.end(), [role](const auto& name) {
            return isBrowserProcess(name, role);
        });
        return running ? 0 : automationNotRunning;
    }
    if (bundleId == ActionScripts::systemEventsBundleID ||
        bundleId == ActionScripts::shortcutsEventsBundleID)
        return lockerPresent() ? 0 : automationNotRunning;
    // Anything else cannot be reached by a script here.
    return automationNotRunning;
}

}  // namespace sentrel::linux_platform
