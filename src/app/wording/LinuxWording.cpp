#include "app/wording/LinuxWording.hpp"

namespace sentrel::app {

std::string linuxWording(std::string_view coreText) {
    // The table of Linux-true texts is filled in with the Linux desktop bridge; until then every
    // text passes unchanged.
    return std::string(coreText);
}

}  // namespace sentrel::app
