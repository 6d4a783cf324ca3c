#pragma once

#include <string>

namespace sentrel {

class Clipboard;
class DesktopOpener;

// The report sheet's actions. Nothing leaves the computer by itself: copying puts the report on
// the clipboard, and the mail draft opens in the user's mail application, where the user decides
// whether to send it. Neither result is examined, and the sheet stays open. Main thread.

// "Copy report": clears the clipboard, then puts the report on it as plain text.
void copyReport(Clipboard& clipboard, const std::string& report);
// "Open email draft": the mail link to the support address with the report as its body, handed
// to the desktop's mail handler; nothing happens when no link can be formed.
void openEmailDraft(DesktopOpener& opener, const std::string& report);

// The sheet's note on the mail draft, naming the support address.
std::string emailDraftNotice();

}  // namespace sentrel
