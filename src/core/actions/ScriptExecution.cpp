#include "core/actions/ScriptExecution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/actions/AutomationWorker.hpp"
#include "core/ports/AutomationCodes.hpp"

namespace sentrel {

namespace {

// System-log lines keep the platform's printf notation: %@ stands for a text, %d for a number.
constexpr std::string_view kPermissionLine = "Sentrel app permission target=%@ code=%d";
constexpr std::string_view kRuntimeLine = "Sentrel OSAKit runtime threadSafe=%d lane=%@";
constexpr std::string_view kInstallLine = "Sentrel OSA active callback install code=%d lane=%@";
constexpr std::string_view kFailedLine = "Sentrel app Apple Event failed code=%d";
constexpr std::string_view kFailedDetailLine = "Sentrel script failure: ";

// Fills each %@ or %d of `format` with the next argument, written locale-free by fmt.
std::string formatLogLine(std::string_view format, std::initializer_list<std::string> args) {
    std::string line;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == '@' || format[i + 1] == 'd') && next != args.end()) {
            line += *next++;
            ++i;
        } else {
            line += format[i];
        }
    }
    return line;
}

std::string text(std::int32_t number) {
    return fmt::format("{}", number);
}

std::vector<std::string_view> splitFields(std::string_view source) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto bar = source.find('|');
        fields.push_back(source.substr(0, bar));
        if (bar == std::string_view::npos)
            return fields;
        source.remove_prefix(bar + 1);
    }
}

class Performer {
public:
    Performer(AutomationRequest& request, const AutomationWorker& worker)
        : request_(request), worker_(worker), services_(worker.services()) {}

    std::optional<std::string> probe() {
        const auto parsed = parsePermissionProbe(request_.source);
        if (!parsed) {
            fail(automationMalformedProbe);
            return std::nullopt;
        }
        // The script host's permission check for any request to the target; it blocks this lane
        // thread while the user answers a prompt.
        const std::int32_t status = services_.scriptHost.permission(parsed->bundleId, parsed->ask);
        if (status != 0)
            fail(status);
        log(formatLogLine(kPermissionLine, {parsed->bundleId, text(status)}));
        // "0" when permitted; for example automationDenied when denied, automationNeedsApproval
        // when the user has not been asked, automationNotRunning when the target is not running.
        return text(status);
    }

    std::optional<std::string> script() {
        // The "AppleScript" language, usable from several lane threads at once.
        if (!services_.scriptHost.isAvailable()) {
            fail(automationRuntimeUnavailable);
            return std::nullopt;
        }
        log(formatLogLine(kRuntimeLine, {text(1), worker_.name()}));

        // A fresh language instance per run, with the abort hook (the platform's
        // OSASetActiveProc) installed for the run and removed when it ends, whatever the outcome.
        // The hook's line is written when the host starts the script, so that a script that
        // never returns still leaves it in the log.
        const auto token = request_.token;
        bool started = false;
        const ScriptRun run{wrapScript(request_.source, request_.timeout), request_.source,
                            request_.timeout, request_.intent, [this, &started] {
                                if (!std::exchange(started, true))
                                    log(formatLogLine(kInstallLine, {text(0), worker_.name()}));
                            }};
        const ScriptOutcome outcome =
            services_.scriptHost.execute(run, [token] { return osaActiveProc(token.get()); });

        if (outcome.kind == ScriptOutcome::Kind::notInstalled) {
            // The script is never run without its abort hook.
            const std::int32_t status = outcome.number.value_or(automationUnreadableResult);
            log(formatLogLine(kInstallLine, {text(status), worker_.name()}));
            fail(status);
            return std::nullopt;
        }

        switch (outcome.kind) {
            case ScriptOutcome::Kind::error: {
                // The error number (OSAScriptErrorNumberKey) when the runtime gave one.
                const std::int32_t code = outcome.number.value_or(automationUnreadableResult);
                fail(code);
                log(formatLogLine(kFailedLine, {text(code)}));
                // The runtime's own words on the failure (OSAScriptErrorMessageKey), when any.
                if (!outcome.text.empty()) {
                    token->setDetail(outcome.text);
                    log(std::string(kFailedDetailLine) + outcome.text);
                }
                return std::nullopt;
            }
            case ScriptOutcome::Kind::noResult:
                fail(automationUnreadableResult);
                return std::nullopt;
            case ScriptOutcome::Kind::boolean:
                return std::string(outcome.boolean ? "true" : "false");
            case ScriptOutcome::Kind::text:
                return outcome.text;
            case ScriptOutcome::Kind::noText:
            case ScriptOutcome::Kind::notInstalled:
                break;
        }
        // A result without a text form: no code, the caller uses its own fallback text.
        return std::nullopt;
    }

private:
    void fail(std::int32_t code) {
        setAndRecordCode(*request_.token, code, services_.diagnostics, services_.clock);
    }
    void log(const std::string& line) { services_.log.systemLog(line); }

    AutomationRequest& request_;
    const AutomationWorker& worker_;
    const AutomationServices& services_;
};

}  // namespace

std::optional<PermissionProbe> parsePermissionProbe(std::string_view source) {
    const auto fields = splitFields(source);
    if (fields.size() != 3 || fields[0] != "SENTREL_PERMISSION_PROBE")
        return std::nullopt;
    const auto& mode = fields[1];
    if (mode != "check" && mode != "ask")
        return std::nullopt;
    if (std::find(kPermissionProbeTargets.begin(), kPermissionProbeTargets.end(), fields[2]) ==
        kPermissionProbeTargets.end())
        return std::nullopt;
    return PermissionProbe{mode == "ask", std::string(fields[2])};
}

std::string wrapScript(std::string_view source, int timeout) {
    std::string wrapped = "with timeout of " + fmt::format("{}", timeout) + " seconds\n";
    wrapped += source;
    wrapped += "\nend timeout";
    return wrapped;
}

std::int32_t osaActiveProc(const AutomationCancellation* reference) {
    if (!reference)
        return automationUserCancelled;
    return reference->abortCode().value_or(0);
}

std::optional<std::string> perform(AutomationRequest& request, const AutomationWorker& worker) {
    // Scripts and prompts block; the main thread must never wait on another application.
    assert(!worker.services().main->isCurrent());

    // A token reused for a second attempt starts clean.
    request.token->setCode(std::nullopt);

    if (const auto& injected = worker.injectedExecute())
        return injected(request.source);

    Performer performer(request, worker);
    if (request.source.starts_with(kPermissionProbePrefix))
        return performer.probe();
    return performer.script();
}

}  // namespace sentrel
