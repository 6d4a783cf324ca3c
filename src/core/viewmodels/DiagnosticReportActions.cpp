#include "core/viewmodels/DiagnosticReportActions.hpp"

#include "core/ports/Clipboard.hpp"
#include "core/ports/DesktopOpener.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "sentrel/BuildInfo.hpp"

namespace sentrel {

void copyReport(Clipboard& clipboard, const std::string& report) {
    clipboard.setText(report);
}

void openEmailDraft(DesktopOpener& opener, const std::string& report) {
    if (const auto link = DiagnosticBuffer::mailtoURL(report))
        opener.openUrl(*link);
}

std::string emailDraftNotice() {
    return std::string("Opens a draft to ") + build::kSupportAddress +
           ". You choose whether to send it. Delivery and a reply are not guaranteed. You can "
           "also copy the report.";
}

}  // namespace sentrel
