#pragma once

#include <string>

#include "app/wording/LinuxWording.hpp"
#include "core/ports/LogSink.hpp"

namespace sentrel::app {

// The log with the texts a Linux user should read: status lines and the core's log lines name
// the same facts the windows do, so they pass through the same wording on their way out.
class WordedLogSink final : public LogSink {
public:
    explicit WordedLogSink(LogSink& log) : log_(log) {}

    void systemLog(const std::string& line) override { log_.systemLog(linuxWording(line)); }
    void standardOutput(const std::string& line) override {
        log_.standardOutput(linuxWording(line));
    }

private:
    LogSink& log_;
};

}  // namespace sentrel::app
