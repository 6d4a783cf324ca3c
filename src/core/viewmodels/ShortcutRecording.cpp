/*
 * Parses, formats and vets the single-chord texts that global shortcuts are stored as, and records
 * one named shortcut through the registry. Text becomes a ShortcutChord through
 * parseShortcutChord, isAllowedGlobalChord decides whether it may be grabbed, and
 * formatShortcutChord writes the canonical text back. ShortcutRecorderModel keeps the last
 * attempted text and its outcome between record or clear and message.
 */
#include "core/viewmodels/ShortcutRecording.hpp"

#include <cctype>
#include <vector>

#include "core/runtime/AsciiText.hpp"

namespace sentrel {
namespace {

std::vector<std::string_view> splitChordParts(std::string_view chord) {
    // "+" separates the parts; a "+" key itself ends the text ("Ctrl++").
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < chord.size()) {
        const std::size_t plus = chord.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(chord.substr(start));
            break;
        }
        if (plus == start) {  // an empty part: the "+" key
            parts.push_back(chord.substr(start, 1));
            // Skips the "+" key and the separator after it: "Ctrl++" gives "Ctrl" and "+", and the
            // loop ends because start has passed the end.
            start = plus + 2;
            continue;
        }
        parts.push_back(chord.substr(start, plus - start));
        start = plus + 1;
    }
    return parts;
}

}  // namespace

std::optional<ShortcutChord> parseShortcutChord(std::string_view text) {
    // Only the first chord: a later one follows ", ".
    if (const auto comma = text.find(", "); comma != std::string_view::npos)
        text = text.substr(0, comma);
    // Text made only of blanks ends up empty here and gives none.
    text = trimmedBlanks(text);
    if (text.empty())
        return std::nullopt;
    const auto parts = splitChordParts(text);
    ShortcutChord chord;
    // Every part but the last must be a modifier name, matched exactly, so "ctrl+K" gives none; a
    // repeated modifier is accepted and counts once.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view modifier = parts[i];
        if (modifier == "Ctrl")
            chord.ctrl = true;
        else if (modifier == "Alt")
            chord.alt = true;
        else if (modifier == "Shift")
            chord.shift = true;
        else if (modifier == "Meta")
            chord.super = true;
        else
            return std::nullopt;
    }
    const std::string_view key = parts.back();
    // A text of modifiers alone, such as "Ctrl+Shift", has a modifier name as its key and gives
    // none.
    if (key.empty() || key == "Ctrl" || key == "Alt" || key == "Shift" || key == "Meta")
        return std::nullopt;
    chord.key = std::string(key);
    return chord;
}

std::string formatShortcutChord(const ShortcutChord& chord) {
    std::string text;
    if (chord.ctrl)
        text += "Ctrl+";
    if (chord.alt)
        text += "Alt+";
    if (chord.shift)
        text += "Shift+";
    if (chord.super)
        text += "Meta+";
    // The fixed order makes the text canonical: "Shift+Ctrl+K" parses and formats back as
    // "Ctrl+Shift+K".
    return text + chord.key;
}

std::string displayCombination(std::string_view text) {
    std::string shown(text);
    // Each "Meta+" becomes "Super+", and the next search starts six characters on, past the
    // "Super+" just written: "Ctrl+Meta+K" shows as "Ctrl+Super+K".
    for (std::size_t at = shown.find("Meta+"); at != std::string::npos;
         at = shown.find("Meta+", at + 6))
        shown.replace(at, 4, "Super");
    return shown;
}

bool isFunctionKey(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F')
        return false;
    int number = 0;
    for (const char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    // A leading zero and numbers above 35 fail: "F5" and "F35" pass, "F0", "F05" and "F36" do not.
    return key[1] != '0' && number >= 1 && number <= 35;
}

bool isAllowedGlobalChord(const ShortcutChord& chord) {
    // Shift alone is not enough: "Shift+K" is refused, while "Shift+F5" is allowed.
    return chord.ctrl || chord.alt || chord.super || isFunctionKey(chord.key);
}

bool isAllowedGlobalCombination(std::string_view text) {
    const auto chord = parseShortcutChord(text);
    return chord && isAllowedGlobalChord(*chord);
}

ShortcutRecorderModel::ShortcutRecorderModel(GlobalShortcuts& registry, std::string_view name)
    : registry_(registry), name_(name) {}

std::optional<std::string> ShortcutRecorderModel::combination() const {
    auto text = registry_.combination(name_);
    // Text that does not parse fails the check as well, so it also reads as none.
    if (text && !isAllowedGlobalCombination(*text))
        return std::nullopt;  // a stored bare key is never in force
    return text;
}

ShortcutRecorderModel::Outcome ShortcutRecorderModel::record(const ShortcutChord& chord) {
    // Set before the policy check so that a refused chord can still be named in the message.
    attempted_ = formatShortcutChord(chord);
    if (!isAllowedGlobalChord(chord)) {
        outcome_ = Outcome::refused;
        return outcome_;
    }
    // Read before the grab so that a failed grab can put it back; it may be none, and restoring it
    // then clears the shortcut.
    const auto previous = registry_.combination(name_);
    switch (registry_.setCombination(name_, attempted_)) {
        case ShortcutGrab::active:
            outcome_ = Outcome::active;
            break;
        case ShortcutGrab::heldByAnotherApplication:
            // It would never reach us: the combination that worked before stays.
            registry_.setCombination(name_, previous);
            outcome_ = Outcome::heldByAnotherApplication;
            break;
        // Unlike a held combination, an unavailable one stays stored in place of the previous one.
        case ShortcutGrab::unavailable:
            outcome_ = Outcome::unavailable;
            break;
    }
    return outcome_;
}

void ShortcutRecorderModel::clear() {
    registry_.setCombination(name_, std::nullopt);
    attempted_.clear();
    outcome_ = Outcome::cleared;
}

std::optional<std::string> ShortcutRecorderModel::message() const {
    const std::string shown = displayCombination(attempted_);
    switch (outcome_) {
        case Outcome::none:
        case Outcome::active:
        case Outcome::cleared:
            return std::nullopt;
        case Outcome::refused:
            return shown +
                   " can't be a global shortcut: it would stop that key from working in every "
                   "other app. Use Ctrl, Alt or Super with a key, or a function key.";
        case Outcome::heldByAnotherApplication:
            return "Another app already uses " + shown +
                   ". Choose a different shortcut; the previous one still works.";
        case Outcome::unavailable:
            return "Global shortcuts aren't available in this session, so " + shown +
                   " is saved but does nothing for now.";
    }
    return std::nullopt;
}

}  // namespace sentrel
