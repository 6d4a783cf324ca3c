#pragma once

#include <string>

namespace sentrel {

// The system log and standard output. Both are called from any thread; each call is one line.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void systemLog(const std::string& line) = 0;
    virtual void standardOutput(const std::string& line) = 0;
};

}  // namespace sentrel
