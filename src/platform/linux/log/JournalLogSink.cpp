#include "platform/linux/log/JournalLogSink.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace sentrel::linux_platform {

bool JournalLogSink::isJournalStream(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream == nullptr || fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    const std::string expected = std::to_string(static_cast<unsigned long long>(info.st_dev)) +
                                 ":" + std::to_string(static_cast<unsigned long long>(info.st_ino));
    return expected == stream;
}

namespace {

// sd_journal_sendv reports success when no journal listens (it drops the entry quietly), so
// whether one listens is asked of its socket.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

int sendToJournal(const std::vector<std::string>& fields) {
    struct stat info {};
    if (::stat(kJournalSocket, &info) != 0 || !S_ISSOCK(info.st_mode))
        return -ENOENT;
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const auto& field : fields)
        parts.push_back(iovec{const_cast<char*>(field.data()), field.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool endsAddress(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\'' || c == '<' ||
           c == '>';
}

}  // namespace

JournalLogSink::Outputs JournalLogSink::ofThisProcess() {
    Outputs outputs;
    outputs.errorFd = STDERR_FILENO;
    outputs.errorIsJournal = isJournalStream(STDERR_FILENO);
    outputs.journal = sendToJournal;
    outputs.syslog = [](int priority, const std::string& line) {
        ::syslog(priority, "%s", line.c_str());
    };
    return outputs;
}

JournalLogSink::JournalLogSink() : JournalLogSink(ofThisProcess()) {}

JournalLogSink::JournalLogSink(Outputs outputs) : outputs_(std::move(outputs)) {}

JournalLogSink::~JournalLogSink() {
    if (syslogOpen_)
        ::closelog();
}

void JournalLogSink::systemLog(const std::string& line) {
    write(LOG_NOTICE, line);
}

void JournalLogSink::standardOutput(const std::string& line) {
    write(LOG_INFO, line);
}

void JournalLogSink::write(int priority, const std::string& line) {
    const std::string text = withoutAddressDetails(line);
    std::lock_guard lock(mutex_);
    if (outputs_.errorFd >= 0 && !outputs_.errorIsJournal)
        writeAll(outputs_.errorFd, text + "\n");
    const std::vector<std::string> fields = {"MESSAGE=" + text,
                                             "PRIORITY=" + std::to_string(priority),
                                             std::string("SYSLOG_IDENTIFIER=") + kIdentifier};
    if (outputs_.journal && outputs_.journal(fields) >= 0)
        return;
    if (!outputs_.syslog)
        return;
    if (!syslogOpen_) {
        // openlog keeps a pointer to the identifier: a literal lives long enough.
        ::openlog(kIdentifier, LOG_PID, LOG_USER);
        syslogOpen_ = true;
    }
    outputs_.syslog(priority, text);
}

std::string JournalLogSink::withoutAddressDetails(const std::string& line) {
    std::string out;
    std::size_t copied = 0;
    for (auto mark = line.find("://"); mark != std::string::npos;
         mark = line.find("://", mark + 3)) {
        if (mark < copied)
            continue;
        std::size_t schemeStart = mark;
        while (schemeStart > copied && isSchemeCharacter(line[schemeStart - 1]))
            --schemeStart;
        if (schemeStart == mark)
            continue;  // no scheme before it
        std::size_t end = mark + 3;
        while (end < line.size() && !endsAddress(line[end]))
            ++end;
        const std::string_view address(line.data() + mark + 3, end - mark - 3);
        auto hostEnd = address.find_first_of("/?#");
        std::string_view authority = address.substr(0, hostEnd);
        // user:password@host keeps only the host.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        out.append(line, copied, mark + 3 - copied);
        out.append(authority);
        if (hostEnd != std::string_view::npos && hostEnd + 1 < address.size())
            out += "/…";
        copied = end;
        mark = end;
    }
    out.append(line, copied, std::string::npos);
    return out;
}

}  // namespace sentrel::linux_platform
