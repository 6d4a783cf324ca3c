#pragma once

#include <string>
#include <string_view>

namespace sentrel::app {

// The core keeps the system's own texts word for word. Some of them state facts that are not
// true on a Linux desktop (a key combination, a settings application, the name of the computer).
// Every place where a core text reaches the user on Linux (status line, popover, notifications,
// windows) passes it through here, so that one table decides what a Linux user reads.
std::string linuxWording(std::string_view coreText);

}  // namespace sentrel::app
