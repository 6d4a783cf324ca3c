#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/GlobalShortcuts.hpp"
#include "core/ports/KeyValueStore.hpp"
#include "core/ports/LogSink.hpp"

struct xcb_connection_t;

namespace sentrel {

// One key with its modifiers, as X11 names them: a keysym and the core modifier mask (Shift 1,
// Control 4, Mod1 = Alt 8, Mod4 = Meta 64).
struct KeyChord {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The first chord of a combination text in Qt's portable form ("Ctrl+Alt+D", "Meta+F5"); none
// for empty text, a modifier alone or a key without an X11 counterpart here.
std::optional<KeyChord> keyChordFromText(const QString& text);

// The global shortcut registry on X11: each named shortcut's combination is kept in the defaults
// under "Shortcut " + name, and grabbed on the root window (with every combination of Caps Lock
// and Num Lock, which would otherwise defeat the grab); the key-up action runs when the grabbed
// key is released after its press, once per press (the server is asked for detectable
// auto-repeat, so holding the keys does not repeat the action). A combination another client
// has grabbed is not grabbed at all, and a combination without Ctrl, Alt or Super that is not a
// function key (a hand-edited defaults file) is never grabbed, since it would take that key from
// every application. Without an X11 connection (another platform, Wayland) the registry keeps
// combinations but never fires. Main thread.
class X11GlobalShortcuts final : public QObject,
                                 public GlobalShortcuts,
                                 public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr std::string_view kDefaultsKeyPrefix = "Shortcut ";

    X11GlobalShortcuts(KeyValueStore& defaults, LogSink& log);
    ~X11GlobalShortcuts() override;

    std::optional<std::string> combination(std::string_view name) const override;
    ShortcutGrab setCombination(std::string_view name,
                                std::optional<std::string> combination) override;
    void onKeyUp(std::string_view name, std::function<void()> action) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether combinations can be grabbed here (an X11 connection exists).
    bool isConnected() const { return connection_ != nullptr; }
    // Whether `name` holds a grab now.
    bool isGrabbed(std::string_view name) const;

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
    };
    ShortcutGrab regrab(const std::string& name);
    void ungrab(const std::string& name);
    std::optional<std::uint8_t> keycodeFor(std::uint32_t keysym) const;

    KeyValueStore& defaults_;
    LogSink& log_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::map<std::string, std::function<void()>, std::less<>> actions_;
    std::map<std::string, Grab, std::less<>> grabs_;
    // The shortcut whose key went down and has not come up yet.
    std::optional<std::string> pressed_;
};

}  // namespace sentrel
