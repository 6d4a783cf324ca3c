#pragma once

#include <string>
#include <vector>

#include "core/ports/Clipboard.hpp"

namespace sentrel::sim {

// A clipboard that keeps what was put on it, one entry per copy, newest last.
class RecordingClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override {
        text_ = text;
        copies_.push_back(text);
    }
    const std::string& text() const { return text_; }
    const std::vector<std::string>& copies() const { return copies_; }

private:
    std::string text_;
    std::vector<std::string> copies_;
};

}  // namespace sentrel::sim
