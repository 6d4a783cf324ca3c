#pragma once

#include "core/ports/Clipboard.hpp"

namespace sentrel {

// The desktop's clipboard through Qt (the X11 CLIPBOARD selection). Main thread.
class QtClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override;
};

}  // namespace sentrel
