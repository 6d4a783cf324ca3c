#pragma once

#include <string>

namespace sentrel {

// Hands a link or a folder to the desktop's own handler (the mail application for a mail link,
// the file manager for a folder). The target is passed as one argument to the handler, never
// through a shell. Main thread.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // `url` is fully percent-encoded; it is passed on as it is. Returns whether a handler
    // was started.
    virtual bool openUrl(const std::string& url) = 0;
    // Returns whether a handler was started for the folder at `path`.
    virtual bool openFolder(const std::string& path) = 0;
};

}  // namespace sentrel
