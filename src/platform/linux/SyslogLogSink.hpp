#pragma once

#include <mutex>

#include "core/ports/LogSink.hpp"

namespace sentrel::linux_platform {

// System-log lines go to syslog(3) under the identity "sentrel"; standard-output lines to
// stdout, one whole line per call even when several threads print at once.
class SyslogLogSink final : public LogSink {
public:
    SyslogLogSink();
    ~SyslogLogSink() override;
    void systemLog(const std::string& line) override;
    void standardOutput(const std::string& line) override;

private:
    std::mutex stdoutMutex_;
};

}  // namespace sentrel::linux_platform
