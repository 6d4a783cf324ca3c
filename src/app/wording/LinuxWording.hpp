#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel::app {

// The core keeps the system's own texts word for word. Some of them state facts that are not
// true on a Linux desktop (a key combination, a settings application, the name of the computer).
// Every place where a core text reaches the user on Linux (status line, popover, notifications,
// windows) passes it through here, so that one table decides what a Linux user reads.
std::string linuxWording(std::string_view coreText);

// The table behind linuxWording().
class LinuxWording {
public:
    struct Entry {
        enum class Kind {
            // A whole text or a part of one, replaced wherever it stands. Texts reach the user
            // composed (an app word and a sentence, several statuses joined in one line), so
            // parts are found inside longer texts too.
            phrase,
            // The word that names an application at the start of a sentence ("Safari is not
            // running."), replaced only there.
            appWord,
        };
        // Who shows the text: the core's own texts, the popover's, or the preferences or
        // onboarding window's.
        enum class Origin { core, popover, preferences, onboarding };
        std::string core;
        std::string shown;
        Kind kind = Kind::phrase;
        Origin origin = Origin::core;
    };

    // `lockKey` is the desktop's key combination that locks the screen ("Super+L"), none when
    // it is not known; `shortcutsFolder` is the folder of the user's Shortcuts as the user
    // would write it ("~/.config/sentrel/shortcuts").
    LinuxWording(std::optional<std::string> lockKey, std::string shortcutsFolder);

    // The Linux-true text for a text of the core, each sentence said once; a text with nothing
    // false on Linux unchanged.
    std::string word(std::string_view coreText) const;

    const std::vector<Entry>& entries() const { return entries_; }

    // The table for the session this process runs in.
    static const LinuxWording& forThisSession();

private:
    // The text with every entry of the table replaced.
    std::string replaced(std::string_view coreText) const;

    std::vector<Entry> entries_;
};

// The shortcuts folder of this user, with the home folder written as "~".
std::string shortcutsFolderForDisplay();

}  // namespace sentrel::app
