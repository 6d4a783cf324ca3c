#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ports/GlobalShortcuts.hpp"

namespace sentrel {

// One key with its modifiers, as a combination text names it ("Ctrl+Alt+K", "Meta+F5"; Meta is
// the Super key).
struct ShortcutChord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string key;  // "K", "F5", "Space", ...
    friend bool operator==(const ShortcutChord&, const ShortcutChord&) = default;
};

// The first chord of a combination text; none for empty text, a modifier alone or an unknown
// modifier name. Later chords ("Ctrl+K, Ctrl+L") are ignored: a global shortcut is one chord.
std::optional<ShortcutChord> parseShortcutChord(std::string_view text);
// The combination text of `chord`, modifiers in the order Ctrl, Alt, Shift, Meta.
std::string formatShortcutChord(const ShortcutChord& chord);
// The combination as the user reads it: the Meta modifier is called Super on this desktop.
std::string displayCombination(std::string_view text);

bool isFunctionKey(std::string_view key);
// Whether `chord` may become a global shortcut: it needs Ctrl, Alt or Super, or is a function
// key. A grab of a plain key (a letter, Space, Shift with a letter) takes that key from every
// application on the desktop, so typing it would stop working everywhere.
bool isAllowedGlobalChord(const ShortcutChord& chord);
// The same for a stored combination text (a hand-edited defaults file among them).
bool isAllowedGlobalCombination(std::string_view text);

// The recorder of one named shortcut: records one chord through the registry when the policy
// allows it, clears it, and keeps the outcome for the user to read. A refused chord and a
// combination another application holds leave the previous combination in force. Main thread.
class ShortcutRecorderModel {
public:
    enum class Outcome { none, active, cleared, refused, heldByAnotherApplication, unavailable };

    ShortcutRecorderModel(GlobalShortcuts& registry, std::string_view name);

    // The combination the registry holds now, if any.
    std::optional<std::string> combination() const;
    Outcome record(const ShortcutChord& chord);
    void clear();

    // The sentence that explains the last outcome; none when there is nothing to say.
    std::optional<std::string> message() const;

private:
    GlobalShortcuts& registry_;
    std::string name_;
    Outcome outcome_ = Outcome::none;
    std::string attempted_;
};

}  // namespace sentrel
