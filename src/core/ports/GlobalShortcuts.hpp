#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

// The one named shortcut of the application: it switches presence detection on and off. It has
// no default key combination.
inline constexpr std::string_view kToggleDetectionShortcut = "toggleDetection";

// The global keyboard-shortcut registry: named shortcuts with an optional key combination that
// the user records and clears, kept across launches, and a key-up action per name that the
// registry calls on the main thread while the combination is released anywhere on the desktop.
// A combination is text in the form "Ctrl+Alt+D" (modifiers Ctrl, Shift, Alt, Meta, then one
// key). Main thread.

// What recording a combination achieved: it is `active` (grabbed on the desktop, or cleared),
// `heldByAnotherApplication` (another client grabbed it first, so it would never reach us), or
// `unavailable` here (no desktop session that lets an application grab keys, or a combination
// that cannot be grabbed); the combination is kept in every case.
enum class ShortcutGrab { active, heldByAnotherApplication, unavailable };

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    virtual std::optional<std::string> combination(std::string_view name) const = 0;
    // Records (or, with none, clears) the combination, keeps it and answers whether it is in
    // force now.
    virtual ShortcutGrab setCombination(std::string_view name,
                                        std::optional<std::string> combination) = 0;
    // Registers the key-up action of `name`, replacing an earlier one.
    virtual void onKeyUp(std::string_view name, std::function<void()> action) = 0;
};

}  // namespace sentrel
