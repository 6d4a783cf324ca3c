/*
 * Simulates the helper that runs the user's Shortcuts by name for scripts. answer() either reports
 * whether a name exists or runs it. Each run is appended to runs_ when it starts and stamped with
 * its end when it answers, whatever the outcome. A run waits on the script context's time and may
 * lock the session partway through. A hanging run waits until releaseHungRuns() bumps a counter
 * and wakes the waiters.
 */
#include "platform/sim/SimShortcutsEvents.hpp"
#include "core/ports/AutomationCodes.hpp"

#include <algorithm>

namespace sentrel::sim {

SimShortcutsEvents::SimShortcutsEvents(ScriptableDesktop& desktop, SimulatedSessionLock& session)
    : ScriptableApp(desktop, std::string(bundleIdentifier), applicationName), session_(session) {
    // A helper that only starts when something asks for it.
    setRunning(false);
}

ScriptOutcome SimShortcutsEvents::answer(const AutomationIntent& intent, ScriptContext& context) {
    if (const auto* exists = std::get_if<ShortcutExistsIntent>(&intent))
        return text(shortcuts_.contains(exists->name) ? "true" : "false");
    if (const auto* run = std::get_if<ShortcutRunIntent>(&intent))
        return this->run(*run, context);
    return error(automationNotHandled);
}

ScriptOutcome SimShortcutsEvents::run(const ShortcutRunIntent& intent, ScriptContext& context) {
    const auto found = shortcuts_.find(intent.name);
    // The run is found again by index rather than by reference, because runs_ may grow while this
    // run waits and push_back can invalidate references.
    const std::size_t index = runs_.size();
    runs_.push_back(Run{intent.name, context.now(), std::nullopt, found != shortcuts_.end()});
    auto finish = [this, index, &context](ScriptOutcome outcome) {
        runs_[index].end = context.now();
        return outcome;
    };
    // An unknown name still records a run, with existed false, and answers without text rather
    // than with an error.
    if (found == shortcuts_.end()) {
        ScriptOutcome nothing;
        nothing.kind = ScriptOutcome::Kind::noText;
        return finish(nothing);
    }
    // Copied: the test may change the library while the run waits.
    const SimShortcut shortcut = found->second;
    // A departure Shortcut's own time-out block gives up before the outer one.
    const Seconds limit{static_cast<double>(
        std::min(context.timeout(), intent.innerTimeout.value_or(context.timeout())))};

    // elapsed counts the time spent before the lock, so both the remaining run time and the
    // remaining limit shrink by it.
    Seconds elapsed{0};
    if (shortcut.locksSessionAfter) {
        // A code from await means the wait was cut short; the run ends with that error and the
        // session is not locked.
        if (const auto code = context.await(*shortcut.locksSessionAfter, limit))
            return finish(error(*code));
        elapsed = *shortcut.locksSessionAfter;
        session_.lockScreen();
    }
    if (shortcut.ending == SimShortcut::Ending::hang) {
        // The run remembers the release count at its start and waits for releaseHungRuns to change
        // it. A release answers automationTimedOut; a code from hangUntil itself ends the run with
        // that code.
        const std::uint64_t seen = releases_;
        if (const auto code = context.hangUntil([this, seen] { return releases_ != seen; }))
            return finish(error(*code));
        return finish(error(automationTimedOut));
    }
    // For lockScreen(), runTime 1 s with the lock at 0.5 s leaves a 0.5 s wait. max keeps a lock
    // set later than runTime from asking for a negative wait.
    if (const auto code =
            context.await(std::max(Seconds{0}, shortcut.runTime - elapsed), limit - elapsed))
        return finish(error(*code));
    switch (shortcut.ending) {
        case SimShortcut::Ending::output:
            return finish(text(shortcut.output));
        case SimShortcut::Ending::error:
            return finish(error(shortcut.errorNumber));
        case SimShortcut::Ending::noOutput:
        // hang returned above and never reaches this switch.
        case SimShortcut::Ending::hang:
            break;
    }
    ScriptOutcome nothing;
    nothing.kind = ScriptOutcome::Kind::noText;
    return finish(nothing);
}

void SimShortcutsEvents::addShortcut(std::string name, SimShortcut shortcut) {
    auto lock = lockDesktop();
    shortcuts_[std::move(name)] = std::move(shortcut);
}

void SimShortcutsEvents::removeShortcut(const std::string& name) {
    auto lock = lockDesktop();
    shortcuts_.erase(name);
}

// The counter changes under the desktop lock, and the waiters are woken only after that lock is
// released.
void SimShortcutsEvents::releaseHungRuns() {
    {
        auto lock = lockDesktop();
        ++releases_;
    }
    notifyWaiters();
}

std::vector<SimShortcutsEvents::Run> SimShortcutsEvents::runs() const {
    auto lock = lockDesktop();
    return runs_;
}

std::vector<std::string> SimShortcutsEvents::runNames() const {
    auto lock = lockDesktop();
    std::vector<std::string> names;
    for (const auto& run : runs_)
        names.push_back(run.name);
    return names;
}

}  // namespace sentrel::sim
