#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrel {

using Bytes = std::vector<std::uint8_t>;

// Where screenshots are kept. Screens show mail, chats and passwords, so everything written
// here is readable by the user alone. Main thread.
class ScreenshotFiles {
public:
    virtual ~ScreenshotFiles() = default;
    // The user's application-support folder (the first one of the user domain).
    virtual std::string applicationSupportDirectory() const = 0;
    // The folder screenshots go to: "Sentrel/Screenshots" in the application-support folder, or
    // where the platform keeps the rest of Sentrel's files.
    virtual std::string screenshotsFolder() const = 0;
    // Creates `path` with every missing parent, each new folder owner-only (0700). False when
    // the folder does not exist afterwards.
    virtual bool createPrivateDirectories(const std::string& path) = 0;
    // Writes `data` as a new owner-only (0600) file at `path`. The bytes go to a temporary name
    // first and are renamed into place, so a failed write leaves nothing under `path`. No value
    // on success, else the error's description.
    virtual std::optional<std::string> writePrivateFile(const std::string& path,
                                                        const Bytes& data) = 0;
};

}  // namespace sentrel
