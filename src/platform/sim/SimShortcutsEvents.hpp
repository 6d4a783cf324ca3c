#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actions/ActionScripts.hpp"
#include "platform/sim/ScriptableDesktop.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::sim {

// How one of the user's Shortcuts behaves when it is run.
struct SimShortcut {
    enum class Ending {
        noOutput,  // finishes without output: a result without text, no error number
        output,    // finishes with `output` as its text result
        error,     // fails with `errorNumber`
        hang,      // never finishes, whatever the time-out block or the caller says
    };
    Ending ending = Ending::noOutput;
    std::string output;
    std::int32_t errorNumber = 0;
    // How long a run takes before it answers; the script's time-out block (automationTimedOut) and
    // its active procedure (cancellation, deadline) end it early.
    Seconds runTime{0.5};
    // A Lock Screen action this long into the run: the session locks and the screen locker posts
    // its notice. None: the Shortcut does not lock.
    std::optional<Seconds> locksSessionAfter;

    // One Lock Screen action: the session locks 0.5 s into a run of 1 s without output, as the
    // user's "Sentrel Lock" does.
    static SimShortcut lockScreen() {
        SimShortcut shortcut;
        shortcut.runTime = Seconds{1.0};
        shortcut.locksSessionAfter = Seconds{0.5};
        return shortcut;
    }
    static SimShortcut finishing(Seconds runTime = Seconds{0.5}) {
        SimShortcut shortcut;
        shortcut.runTime = runTime;
        return shortcut;
    }
    static SimShortcut answering(std::string output, Seconds runTime = Seconds{0.5}) {
        SimShortcut shortcut;
        shortcut.ending = Ending::output;
        shortcut.output = std::move(output);
        shortcut.runTime = runTime;
        return shortcut;
    }
    static SimShortcut failing(std::int32_t errorNumber, Seconds runTime = Seconds{0.5}) {
        SimShortcut shortcut;
        shortcut.ending = Ending::error;
        shortcut.errorNumber = errorNumber;
        shortcut.runTime = runTime;
        return shortcut;
    }
    static SimShortcut hanging() {
        SimShortcut shortcut;
        shortcut.ending = Ending::hang;
        return shortcut;
    }
};

// "Shortcuts Events", the faceless application through which scripts run the user's Shortcuts.
// It is not running until it is opened (scripts sent to it meanwhile get automationNotRunning). It
// knows the user's Shortcuts by name: a run of a Shortcut that does not exist finishes with a
// result without text and no error number, so the caller falls back to its own "was not found or
// did not complete" text; asking whether a Shortcut exists answers "true" or "false".
class SimShortcutsEvents final : public ScriptableApp {
public:
    static constexpr std::string_view bundleIdentifier = ActionScripts::shortcutsEventsBundleID;
    static constexpr const char* applicationName = "Shortcuts Events";

    // A Shortcut run: its name, when it started, when it answered (none while it runs).
    struct Run {
        std::string name;
        TimePoint start;
        std::optional<TimePoint> end;
        bool existed = false;
    };

    SimShortcutsEvents(ScriptableDesktop& desktop, SimulatedSessionLock& session);

    ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& context) override;

    // The user's Shortcuts.
    void addShortcut(std::string name, SimShortcut shortcut);
    void removeShortcut(const std::string& name);
    // Lets every run that hangs now answer (with automationTimedOut, as an Apple Event that finally
    // gave up).
    void releaseHungRuns();

    std::vector<Run> runs() const;
    // The names of the Shortcuts run so far, in order.
    std::vector<std::string> runNames() const;

private:
    ScriptOutcome run(const ShortcutRunIntent& intent, ScriptContext& context);

    SimulatedSessionLock& session_;
    std::map<std::string, SimShortcut> shortcuts_;
    std::vector<Run> runs_;
    std::uint64_t releases_ = 0;
};

}  // namespace sentrel::sim
