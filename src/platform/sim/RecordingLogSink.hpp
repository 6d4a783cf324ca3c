#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/ports/LogSink.hpp"

namespace sentrel::sim {

// Captures both log streams, in order, from any thread.
class RecordingLogSink final : public LogSink {
public:
    void systemLog(const std::string& line) override {
        std::lock_guard lock(mutex_);
        system_.push_back(line);
    }
    void standardOutput(const std::string& line) override {
        std::lock_guard lock(mutex_);
        stdout_.push_back(line);
    }
    std::vector<std::string> systemLines() const {
        std::lock_guard lock(mutex_);
        return system_;
    }
    std::vector<std::string> stdoutLines() const {
        std::lock_guard lock(mutex_);
        return stdout_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> system_;
    std::vector<std::string> stdout_;
};

}  // namespace sentrel::sim
