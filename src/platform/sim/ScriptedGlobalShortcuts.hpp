#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/ports/GlobalShortcuts.hpp"

namespace sentrel::sim {

// A shortcut registry whose key releases a test performs.
class ScriptedGlobalShortcuts final : public GlobalShortcuts {
public:
    std::optional<std::string> combination(std::string_view name) const override {
        auto found = combinations_.find(std::string(name));
        if (found == combinations_.end())
            return std::nullopt;
        return found->second;
    }
    ShortcutGrab setCombination(std::string_view name, std::optional<std::string> value) override {
        ++setCount_;
        if (value)
            combinations_[std::string(name)] = *value;
        else
            combinations_.erase(std::string(name));
        if (!value)
            return ShortcutGrab::active;
        auto scripted = outcomes_.find(*value);
        return scripted == outcomes_.end() ? ShortcutGrab::active : scripted->second;
    }
    // What recording `combination` answers from now on (active unless set here).
    void setGrabOutcome(const std::string& combination, ShortcutGrab outcome) {
        outcomes_[combination] = outcome;
    }
    int setCount() const { return setCount_; }
    void onKeyUp(std::string_view name, std::function<void()> action) override {
        actions_[std::string(name)] = std::move(action);
    }

    // The user presses and releases the shortcut's keys: the action runs only while it has a
    // combination, as the real registry fires only for a recorded one. Returns whether it ran.
    bool pressAndRelease(std::string_view name) {
        auto action = actions_.find(std::string(name));
        if (!combination(name) || action == actions_.end() || !action->second)
            return false;
        action->second();
        return true;
    }
    bool hasAction(std::string_view name) const { return actions_.count(std::string(name)) != 0; }

private:
    std::map<std::string, std::string> combinations_;
    std::map<std::string, std::function<void()>> actions_;
    std::map<std::string, ShortcutGrab> outcomes_;
    int setCount_ = 0;
};

}  // namespace sentrel::sim
