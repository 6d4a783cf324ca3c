#pragma once

#include <string>

namespace sentrel {

// The desktop's general clipboard. Main thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard, then puts `text` on it as plain text.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace sentrel
