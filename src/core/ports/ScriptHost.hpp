#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/actions/AutomationIntent.hpp"

namespace sentrel {

// What running one compiled script gave back.
struct ScriptOutcome {
    enum class Kind {
        text,          // a result with a string value
        boolean,       // a boolean result ('bool', 'true' or 'fals')
        noText,        // a result descriptor without a string value
        noResult,      // execution finished without a result descriptor
        error,         // execution reported an error
        notInstalled,  // the abort hook could not be installed; the script was not run
    };
    Kind kind = Kind::noResult;
    // For `text`: the result. For `error`: the runtime's own message on the failure, when it gave
    // one; the failure sentence the user reads ends with it.
    std::string text;
    bool boolean = false;
    // For `error`: the error number when the runtime gave one. For `notInstalled`: the status.
    std::optional<std::int32_t> number;

    static ScriptOutcome ofText(std::string value) {
        ScriptOutcome outcome;
        outcome.kind = Kind::text;
        outcome.text = std::move(value);
        return outcome;
    }
    static ScriptOutcome ofError(std::int32_t code, std::string detail = {}) {
        ScriptOutcome outcome;
        outcome.kind = Kind::error;
        outcome.number = code;
        outcome.text = std::move(detail);
        return outcome;
    }
};

// One script as the runtime receives it.
struct ScriptRun {
    // The caller's text inside the time-out block: what a script runtime compiles and runs.
    std::string wrappedSource;
    // The caller's text alone, and the seconds of the block around it.
    std::string source;
    int timeout = 0;
    // What the script asks for, when it is one of the system's own; a desktop that answers
    // intents instead of running texts refuses a script without one.
    std::optional<AutomationIntent> intent;
    // Called once by the host on the calling thread when the script has started with its
    // abort hook installed, before it waits on anything; never for a script that is refused
    // or not run (an outcome of `notInstalled`). May be empty.
    std::function<void()> started;

    void notifyStarted() const {
        if (started)
            started();
    }
};

// The script runtime that talks to other applications, and the automation permission check.
// Called on automation lane threads only; each call blocks that thread until it is answered.
class ScriptHost {
public:
    // Called by the runtime from time to time while a script runs; a non-zero code makes the
    // runtime abandon the script with that error number.
    using ActiveProc = std::function<std::int32_t()>;

    virtual ~ScriptHost() = default;
    // Whether the script language exists and may be used from several threads at once.
    virtual bool isAvailable() = 0;
    // Runs the script in a fresh language instance with `activeProc` installed on it (or
    // answers its intent), telling `run.started` when it has begun.
    virtual ScriptOutcome execute(const ScriptRun& run, ActiveProc activeProc) = 0;
    // The permission status for sending events to `bundleId` (0 = permitted); `ask` may prompt.
    virtual std::int32_t permission(std::string_view bundleId, bool ask) = 0;
};

}  // namespace sentrel
