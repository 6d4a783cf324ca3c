#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/wording/LinuxWording.hpp"

namespace sentrel {

// A text of the core as the Linux user reads it.
inline QString coreText(std::string_view text) {
    const std::string worded = app::linuxWording(text);
    return QString::fromUtf8(worded.data(), static_cast<qsizetype>(worded.size()));
}

// A text from outside the program (a desktop entry's name, an address), unchanged.
inline QString outsideText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace sentrel
