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

// A browser's players as the core sees them: each is its bus name and the unique name of the
// connection that owns it, and calls go to that unique name, so that a browser that quit is not
// started again.
class LinuxScriptHost::MprisBrowserPlayers final : public BrowserPlayers {
public:
    explicit MprisBrowserPlayers(LinuxScriptHost& host) : host_(host) {}

    std::vector<BrowserPlayerId> players(BrowserVocabulary::Kind browser) override {
        std::vector<BrowserPlayerId> found;
        for (const auto& name : host_.browserPlayers(browser)) {
            if (const auto owner = host_.session_->ownerOf(name))  // else gone since the listing
                found.push_back(BrowserPlayerId{name, *owner});
        }
        return found;
    }

    std::optional<std::string> instanceOf(const std::string& name) override {
        return host_.session_ ? host_.session_->ownerOf(name) : std::nullopt;
    }

    BrowserPlayerRead read(const BrowserPlayerId& player) override {
        if (!host_.session_)
            return {std::nullopt, automationNotRunning};
        try {
            return {browserReading(readPlayer(MprisPlayer{*host_.session_, player.instance})), 0};
        } catch (const BusError& error) {
            return {std::nullopt, codeOf(error)};
        }
    }

    std::optional<std::int32_t> pause(const BrowserPlayerId& player) override {
        return call(player, "Pause");
    }
    std::optional<std::int32_t> play(const BrowserPlayerId& player) override {
        return call(player, "Play");
    }

    // All are read back together, so that players that are slow to settle do not add up.
    std::optional<std::int32_t> awaitPaused(std::vector<BrowserPlayerPause>& pauses,
                                            const ActiveProc& activeProc) override {
        const auto sent = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<MprisPlayer>> players;
        std::vector<SettledPause> settling(pauses.size());
        std::vector<std::pair<MprisPlayer*, SettledPause*>> pending;
        for (std::size_t i = 0; i < pauses.size(); ++i) {
            settling[i].settled = playerReading(pauses[i].settled);
            if (!host_.session_)
                continue;  // no bus: its last reading stands
            players.push_back(std::make_unique<MprisPlayer>(
                MprisPlayer{*host_.session_, pauses[i].player.instance}));
            pending.emplace_back(players.back().get(), &settling[i]);
        }
        const auto code = awaitSettled(pending, sent, activeProc);
        for (std::size_t i = 0; i < pauses.size(); ++i) {
            pauses[i].settled = browserReading(settling[i].settled);
            pauses[i].seconds = settling[i].seconds;
        }
        return code;
    }

private:
    static BrowserPlayerReading browserReading(const PlayerReading& reading) {
        return BrowserPlayerReading{
            reading.trackID, reading.state,
            reading.hasPosition ? std::optional<double>(reading.position) : std::nullopt};
    }
    static PlayerReading playerReading(const BrowserPlayerReading& reading) {
        PlayerReading back;
        back.trackID = reading.trackID;
        back.state = reading.state;
        back.position = reading.position.value_or(0);
        back.hasPosition = reading.position.has_value();
        return back;
    }

    std::optional<std::int32_t> call(const BrowserPlayerId& player, const char* method) {
        if (!host_.session_)
            return automationNotRunning;
        try {
            callPlayer(MprisPlayer{*host_.session_, player.instance}, method);
            return std::nullopt;
        } catch (const BusError& error) {
            return codeOf(error);
        }
    }

    LinuxScriptHost& host_;
};

LinuxScriptHost::LinuxScriptHost() : LinuxScriptHost(BusAddresses::ofThisSession()) {}

LinuxScriptHost::LinuxScriptHost(const BusAddresses& addresses,
                                 std::shared_ptr<LinuxShortcuts> shortcuts)
    : session_(BusConnection::open(addresses.session)),
      system_(BusConnection::open(addresses.system)),
      shortcuts_(std::move(shortcuts)),
      browsers_(std::make_unique<MprisBrowserPlayers>(*this)) {}

LinuxScriptHost::~LinuxScriptHost() = default;

ScriptOutcome LinuxScriptHost::execute(const ScriptRun& run, ActiveProc activeProc) {
    // Only the system's own scripts are answered, by what they ask for; a text is never run.
    const auto& intent = run.intent;
    if (!intent)
        return ScriptOutcome::ofError(automationNotHandled);
    run.notifyStarted();
    if (const auto code = poll(activeProc))
        return ScriptOutcome::ofError(*code);
    if (BrowserPlayerControl::answers(*intent))
        return browserControl_.answer(*intent, *browsers_, activeProc);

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
            } else {
                return ScriptOutcome::ofError(
                    automationNotHandled);  // the browsers' are answered above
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
    return ScriptOutcome::ofText(exists ? "true" : "false");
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

namespace {

// Of an application's players, the one to act on: the one that plays, or for a guarded play the
// one on the paused track, else the first that answers; none when none answers. Its reading and
// bus name go to `reading` and `busName`. A lone player's failure to answer is thrown.
template <class Players>
std::unique_ptr<MprisPlayer> chooseOf(BusConnection& bus, const Players& players,
                                      const PlayerGuardedPlayIntent* guarded,
                                      PlayerReading& reading, std::string& busName) {
    std::unique_ptr<MprisPlayer> chosen;
    for (const auto& candidate : players) {
        auto proxy = std::make_unique<MprisPlayer>(MprisPlayer{bus, candidate.owner});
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
        if (!chosen || wanted) {
            chosen = std::move(proxy);
            reading = std::move(candidateReading);
            busName = candidate.busName;
        }
        if (wanted)
            break;
    }
    return chosen;
}

}  // namespace

ScriptOutcome LinuxScriptHost::answerPlayer(const AutomationIntent& intent,
                                            const std::string& identity,
                                            const ActiveProc& activeProc) {
    if (!session_)
        return ScriptOutcome::ofError(automationNotRunning);
    const auto players = playersOf(identity);
    if (const auto code = poll(activeProc))
        return ScriptOutcome::ofError(*code);
    if (players.empty())
        return ScriptOutcome::ofError(automationNotRunning);
    const auto* guarded = std::get_if<PlayerGuardedPlayIntent>(&intent);
    std::string busName = players.front().busName;
    try {
        // When the application has several players (mpv runs one per process), the one that
        // plays is the one to read and pause, and the one on the paused track the one to
        // resume. Calls go to the unique name: a player that quit meanwhile is not started
        // again.
        PlayerReading reading;
        const auto player = chooseOf(*session_, players, guarded, reading, busName);
        if (!player)
            return ScriptOutcome::ofError(automationNotRunning);
        if (const auto code = poll(activeProc))
            return ScriptOutcome::ofError(*code);
        if (!reading.trackID)
            return ScriptOutcome::ofError(automationNoSuchObject);

        if (std::holds_alternative<PlayerStateIntent>(intent))
            return ScriptOutcome::ofText(*reading.trackID + "|" +
                                         formatShortestDouble(reading.position) + "|" +
                                         reading.state);

        if (std::holds_alternative<PlayerPauseIntent>(intent)) {
            if (reading.state == "playing") {
                SettledPause pause{reading, reading};
                const auto sent = std::chrono::steady_clock::now();
                callPlayer(*player, "Pause");
                if (const auto code = poll(activeProc))
                    return ScriptOutcome::ofError(*code);
                // Where it stopped, read once the pause has shown.
                if (const auto code = awaitSettled({{player.get(), &pause}}, sent, activeProc))
                    return ScriptOutcome::ofError(*code);
                reading = pause.settled;
                if (const auto code = poll(activeProc))
                    return ScriptOutcome::ofError(*code);
                if (!reading.trackID)
                    return ScriptOutcome::ofError(automationNoSuchObject);
            }
            return ScriptOutcome::ofText(*reading.trackID + "|" +
                                         formatShortestDouble(reading.position));
        }

        if (!resumeGuardHolds(guarded->trackID, guarded->position, *reading.trackID, reading.state,
                              reading.position))
            return ScriptOutcome::ofText("changed");
        callPlayer(*player, "Play");
        if (const auto code = poll(activeProc))
            return ScriptOutcome::ofError(*code);
        return ScriptOutcome::ofText("ok");
    } catch (const BusError& error) {
        // A player that left the bus halfway through is no longer running.
        if (!session_->ownerOf(busName))
            return ScriptOutcome::ofError(automationNotRunning);
        return ScriptOutcome::ofError(codeOf(error));
    }
}

ScriptOutcome LinuxScriptHost::answerLock(bool keystroke, int timeout,
                                          const ActiveProc& activeProc) {
    const LockResult result = lockSession(timeout, activeProc);
    if (result.failure)
        return ScriptOutcome::ofError(*result.failure);
    // The locker took the request: that is an accepted request, whose confirmation comes from
    // the locker's own state.
    if (result.locked)
        return ScriptOutcome::ofText("");
    // No locker: the lock Shortcut ran as a missing one does (the caller then looks at the
    // session itself), and there is nothing to send the keystroke to.
    return keystroke ? ScriptOutcome::ofError(automationNotRunning) : noTextOutcome();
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
