#pragma once

#include <string>
#include <vector>

#include "core/ports/DesktopOpener.hpp"

namespace sentrel::sim {

// A desktop that records what it was asked to open and answers whether a handler started.
class RecordingDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const std::string& url) override {
        urls_.push_back(url);
        return handlerStarts_;
    }
    bool openFolder(const std::string& path) override {
        folders_.push_back(path);
        return handlerStarts_;
    }
    void setHandlerStarts(bool starts) { handlerStarts_ = starts; }
    const std::vector<std::string>& urls() const { return urls_; }
    const std::vector<std::string>& folders() const { return folders_; }

private:
    bool handlerStarts_ = true;
    std::vector<std::string> urls_;
    std::vector<std::string> folders_;
};

}  // namespace sentrel::sim
