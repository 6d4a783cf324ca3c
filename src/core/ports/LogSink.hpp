#pragma once

#include <string>

namespace sentrel {

// Sentrel's one log. Both calls write one line to it, from any thread; they differ in weight:
// systemLog for what is worth keeping (a lock's result, settings that could not be read or
// saved), standardOutput for progress (the session found, the status line). Never a secret and
// never a webhook's address.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void systemLog(const std::string& line) = 0;
    virtual void standardOutput(const std::string& line) = 0;
};

}  // namespace sentrel
