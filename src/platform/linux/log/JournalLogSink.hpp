#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ports/LogSink.hpp"

namespace sentrel::linux_platform {

// Sentrel's one log. Every line goes to standard error, for whoever runs Sentrel from a
// terminal, and to the systemd journal under the identifier "sentrel" with a priority (notice
// for the system-log lines, info for the progress lines), so `journalctl --user -t sentrel`
// shows all of it. Where no journal takes the entry, syslog(3) gets it under the same name.
// When standard error already is the journal (a desktop that starts applications under
// systemd connects it there, and says so in JOURNAL_STREAM), the line is sent once.
//
// An address in a line is cut to its scheme and host: a webhook's address carries its secret in
// the path or the query, and the log is readable by more than its owner.
//
// Called from any thread; each call writes whole lines.
class JournalLogSink final : public LogSink {
public:
    struct Outputs {
        // Where the terminal's copy goes; -1 for none.
        int errorFd = 2;
        // Whether `errorFd` is the journal's own stream.
        bool errorIsJournal = false;
        // Sends one entry ("FIELD=value" each) as sd_journal_sendv does: 0, or a negative errno
        // when no journal takes it.
        std::function<int(const std::vector<std::string>& fields)> journal;
        // syslog(3) at a priority, for where the journal is not there.
        std::function<void(int priority, const std::string& line)> syslog;
    };
    // The process's standard error, the journal through libsystemd and syslog(3).
    static Outputs ofThisProcess();

    JournalLogSink();
    explicit JournalLogSink(Outputs outputs);
    ~JournalLogSink() override;
    JournalLogSink(const JournalLogSink&) = delete;
    JournalLogSink& operator=(const JournalLogSink&) = delete;

    void systemLog(const std::string& line) override;
    void standardOutput(const std::string& line) override;

    // Whether `fd` is the journal's stream that JOURNAL_STREAM ("<device>:<inode>") names.
    static bool isJournalStream(int fd);

    // `line` with every address (scheme://...) cut to its scheme and host.
    static std::string withoutAddressDetails(const std::string& line);

    static constexpr const char* kIdentifier = "sentrel";

private:
    void write(int priority, const std::string& line);

    Outputs outputs_;
    std::mutex mutex_;
    bool syslogOpen_ = false;
};

}  // namespace sentrel::linux_platform
