#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/ports/ScreenshotFiles.hpp"

namespace sentrel::sim {

// Folders and files kept in memory. A file can only be written into a folder that exists.
class MemoryScreenshotFiles final : public ScreenshotFiles {
public:
    std::string supportDirectory = "/home/user/.local/share";
    bool directoriesFail = false;
    std::optional<std::string> writeError;
    std::set<std::string> directories;
    std::map<std::string, Bytes> files;
    int directoryCalls = 0;

    std::string applicationSupportDirectory() const override { return supportDirectory; }
    std::string screenshotsFolder() const override {
        return supportDirectory + "/Sentrel/Screenshots";
    }

    bool createPrivateDirectories(const std::string& path) override {
        ++directoryCalls;
        if (directoriesFail)
            return false;
        directories.insert(path);
        return true;
    }

    std::optional<std::string> writePrivateFile(const std::string& path,
                                                const Bytes& data) override {
        if (writeError)
            return writeError;
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || directories.count(path.substr(0, slash)) == 0)
            return std::string("The folder does not exist.");
        files[path] = data;
        return std::nullopt;
    }
};

}  // namespace sentrel::sim
