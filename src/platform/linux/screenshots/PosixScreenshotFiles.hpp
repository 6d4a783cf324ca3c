#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "core/ports/ScreenshotFiles.hpp"

namespace sentrel::linux_platform {

// Screenshot folders and files on the local file system, readable by the user alone whatever
// the umask: new folders 0700, files 0600, and the folder asked for made 0700 when it exists wider.
// A file is written under a hidden temporary name in its folder, flushed, and renamed into place
// only when complete.
class PosixScreenshotFiles final : public ScreenshotFiles {
public:
    // write(2) or a replacement for it.
    using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

    // The application-support folder is $XDG_DATA_HOME when that is an absolute path, else
    // ~/.local/share. Screenshots go to sentrel/Screenshots in it, beside Sentrel's other data;
    // a folder Sentrel/Screenshots that earlier versions filled is moved there first.
    PosixScreenshotFiles();
    // A fixed application-support folder and a replacement for write(2) (tests).
    PosixScreenshotFiles(std::string supportDirectory, WriteFunction write);

    // Moves the screenshots of Sentrel/Screenshots into sentrel/Screenshots. A whole folder is
    // renamed; into an existing one, file by file, a name that is taken there left where it is
    // (with its folder), so nothing is lost or replaced. Emptied folders are removed.
    void moveOldScreenshots() const;

    std::string applicationSupportDirectory() const override;
    std::string screenshotsFolder() const override;
    bool createPrivateDirectories(const std::string& path) override;
    std::optional<std::string> writePrivateFile(const std::string& path,
                                                const Bytes& data) override;

private:
    std::string supportDirectory_;
    WriteFunction write_;
};

}  // namespace sentrel::linux_platform
