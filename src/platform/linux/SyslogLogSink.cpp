#include "platform/linux/SyslogLogSink.hpp"

#include <syslog.h>

#include <cstdio>

namespace sentrel::linux_platform {

SyslogLogSink::SyslogLogSink() {
    openlog("sentrel", LOG_PID, LOG_USER);
}

SyslogLogSink::~SyslogLogSink() {
    closelog();
}

void SyslogLogSink::systemLog(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
}

void SyslogLogSink::standardOutput(const std::string& line) {
    std::lock_guard lock(stdoutMutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace sentrel::linux_platform
