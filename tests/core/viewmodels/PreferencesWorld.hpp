#pragma once

// The shared objects the preferences window works with, all real but for the simulated
// platform: those of CameraWorld (tests/core/engine), the diagnostic buffer, a scripted shortcut
// registry, and a clipboard and desktop that record what they are given. One virtual timeline;
// its main executor is this thread.

#include <memory>
#include <string>
#include <string_view>

#include "core/actions/CameraWorld.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "platform/sim/RecordingClipboard.hpp"
#include "platform/sim/RecordingDesktopOpener.hpp"
#include "platform/sim/ScriptedGlobalShortcuts.hpp"

namespace sentrel::test {

struct PreferencesWorld : CameraWorld {
    Executor& main() { return *engine.scheduler.mainShared(); }
    void run() { engine.scheduler.runUntilIdle(); }

    sim::FixedSystemInfo systemInfo;
    DiagnosticBuffer diagnostics{systemInfo};
    sim::ScriptedGlobalShortcuts shortcuts;
    sim::RecordingClipboard clipboard;
    sim::RecordingDesktopOpener opener;
};

// The text a percent-encoded query value stands for.
inline std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The body of a mail link, decoded.
inline std::string mailBody(const std::string& link) {
    const auto at = link.find("&body=");
    if (at == std::string::npos)
        return "<no body>";
    return percentDecoded(std::string_view(link).substr(at + 6));
}

}  // namespace sentrel::test
