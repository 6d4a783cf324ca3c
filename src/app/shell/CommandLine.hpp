#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sentrel {

// What `sentrel` was asked to do on its command line. It is read before anything else starts
// (no tray icon, no camera, no single-instance hand-off), so that `--help`, `--version` and a
// mistyped option answer at once and the same way whether or not a Sentrel already runs.
struct CommandLine {
    enum class Action {
        start,            // run Sentrel (or reopen the running one, which opens the preferences)
        openPreferences,  // the same, with the preferences opened by a Sentrel that starts now
        toggleDetection,  // tell the running Sentrel to switch detection, start none
        printHelp,
        printVersion,
        reject,  // an unknown option, a missing value or a stray argument: `message` says which
    };
    Action action = Action::start;
    // The help text, the version line, or what was wrong (for standard error).
    QString message;

    // Exit statuses: a request answered, Sentrel not running for --toggle-detection, a misuse of
    // the command line (as getopt-style programs use 2).
    static constexpr int kAnswered = 0;
    static constexpr int kNotRunning = 1;
    static constexpr int kMisused = 2;

    // `arguments` as QCoreApplication::arguments() gives them, the program first. Qt's own
    // options for the display and the session manager (-platform, -display, -session, ...) are
    // accepted and left for QApplication.
    static CommandLine parse(const QStringList& arguments);
};

// Answers every request that needs no running application: prints the help or the version,
// rejects a misuse, hands --toggle-detection to the running Sentrel. Returns the exit status
// then; nothing when Sentrel is to start, with `openPreferences` set for --preferences. Makes a
// QCoreApplication of its own for the time it needs one, so it must run before the application's.
std::optional<int> answerCommandLine(int argc, char** argv, bool& openPreferences);

}  // namespace sentrel
