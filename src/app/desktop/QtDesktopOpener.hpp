#pragma once

#include "core/ports/DesktopOpener.hpp"

namespace sentrel {

// Opens links and folders with the desktop's handlers through QDesktopServices, which starts
// the handler (xdg-open, or the desktop portal inside a sandbox) with the target as a single
// argument; no shell ever sees the text. Main thread.
class QtDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const std::string& url) override;
    bool openFolder(const std::string& path) override;
};

}  // namespace sentrel
