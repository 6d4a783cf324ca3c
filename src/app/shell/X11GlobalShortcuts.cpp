/*
 * Grabs global key combinations on the X11 root window and runs a named action when the grabbed
 * key is released. Each combination is kept as portable key-sequence text in the defaults under a
 * prefixed name; keyChordFromText turns that text into a keysym and an X modifier mask. regrab()
 * first ungrabs, then reads, checks, maps and grabs the combination, but only once onKeyUp() has
 * given the name an action. nativeEventFilter() records a matching press in pressed_ and runs the
 * action on the release of the same keycode. Without an X11 connection nothing is grabbed and
 * regrab() reports unavailable.
 */
#include "app/shell/X11GlobalShortcuts.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QKeySequence>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field `explicit`, a C++ keyword; the macro renames it on purpose.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
// The rename holds only while xkb.h is included; the macro is undefined right after.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#ifdef __clang__
#pragma clang diagnostic pop
#endif

#include <cstdlib>

#include "core/settings/DefaultsReads.hpp"
#include "core/viewmodels/ShortcutRecording.hpp"

namespace sentrel {
namespace {

constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;
// Alt, Meta and NumLock are fixed here to Mod1, Mod4 and Mod2 instead of being read from the
// server's modifier map.
constexpr std::uint16_t kAlt = XCB_MOD_MASK_1;
constexpr std::uint16_t kMeta = XCB_MOD_MASK_4;
constexpr std::uint16_t kCapsLock = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
// Only these four bits take part in matching a press; the lock bits are masked out.
constexpr std::uint16_t kChordModifiers = kShift | kControl | kAlt | kMeta;

// Letters map to lowercase keysyms: Qt::Key_C is 0x43, giving 0x43 - 0x41 + 'a' = 'c'.
std::optional<std::uint32_t> keysymFor(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>(key - Qt::Key_A + 'a');
    // Uppercase letters never reach this range check, since the branch above has already taken
    // them.
    if (key >= 0x20 && key <= 0x7e)
        return static_cast<std::uint32_t>(key);  // digits and punctuation share their codes
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return static_cast<std::uint32_t>(0xffbe + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Escape:
            return 0xff1b;
        case Qt::Key_Tab:
            return 0xff09;
        case Qt::Key_Backspace:
            return 0xff08;
        case Qt::Key_Return:
            return 0xff0d;
        case Qt::Key_Enter:
            return 0xff8d;
        case Qt::Key_Insert:
            return 0xff63;
        case Qt::Key_Delete:
            return 0xffff;
        case Qt::Key_Pause:
            return 0xff13;
        case Qt::Key_Print:
            return 0xff61;
        case Qt::Key_Home:
            return 0xff50;
        case Qt::Key_End:
            return 0xff57;
        case Qt::Key_Left:
            return 0xff51;
        case Qt::Key_Up:
            return 0xff52;
        case Qt::Key_Right:
            return 0xff53;
        case Qt::Key_Down:
            return 0xff54;
        case Qt::Key_PageUp:
            return 0xff55;
        case Qt::Key_PageDown:
            return 0xff56;
        default:
            // A key not listed here gives no keysym, so a combination that uses it is never
            // grabbed.
            return std::nullopt;
    }
}

std::string defaultsKey(std::string_view name) {
    return std::string(X11GlobalShortcuts::kDefaultsKeyPrefix) + std::string(name);
}

}  // namespace

std::optional<KeyChord> keyChordFromText(const QString& text) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return std::nullopt;
    // Only the first combination of a sequence counts: "Ctrl+Shift+K, Ctrl+L" becomes keysym 'k'
    // with Control and Shift.
    const QKeyCombination combination = sequence[0];
    const auto keysym = keysymFor(combination.key());
    if (!keysym)
        return std::nullopt;
    KeyChord chord;
    chord.keysym = *keysym;
    const auto modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ShiftModifier)
        chord.modifiers |= kShift;
    if (modifiers & Qt::ControlModifier)
        chord.modifiers |= kControl;
    if (modifiers & Qt::AltModifier)
        chord.modifiers |= kAlt;
    if (modifiers & Qt::MetaModifier)
        chord.modifiers |= kMeta;
    return chord;
}

X11GlobalShortcuts::X11GlobalShortcuts(KeyValueStore& defaults, LogSink& log)
    : defaults_(defaults), log_(log) {
    // A null qApp or a platform other than X11 leaves connection_ null; the destructor and
    // regrab() check for that.
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        connection_ = x11->connection();
    if (!connection_)
        return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Only the first screen's root window is grabbed on.
    root_ = xcb_setup_roots_iterator(setup).data->root;
    // One release per press, however long the keys are held.
    xcb_discard_reply(connection_, xcb_xkb_per_client_flags(
                                       connection_, XCB_XKB_ID_USE_CORE_KBD,
                                       XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                       XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                                       .sequence);
    // Installed only when a connection exists, matching the destructor's removal.
    qApp->installNativeEventFilter(this);
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    if (!connection_)
        return;
    if (qApp)
        qApp->removeNativeEventFilter(this);
    // The names are copied first because ungrab() erases from grabs_, which would invalidate this
    // loop's iterator.
    std::vector<std::string> names;
    for (const auto& [name, grab] : grabs_)
        names.push_back(name);
    for (const auto& name : names)
        ungrab(name);
    // ungrab() only queues its requests; the flush sends them.
    xcb_flush(connection_);
}

std::optional<std::string> X11GlobalShortcuts::combination(std::string_view name) const {
    auto text = stringRead(defaults_, defaultsKey(name));
    // An empty stored string counts as no combination, the same as a missing key.
    if (text && text->empty())
        return std::nullopt;
    return text;
}

ShortcutGrab X11GlobalShortcuts::setCombination(std::string_view name,
                                                std::optional<std::string> value) {
    // An empty or absent value removes the key, so regrab() grabs nothing and reports active.
    if (value && !value->empty())
        defaults_.set(defaultsKey(name), *value);
    else
        defaults_.remove(defaultsKey(name));
    return regrab(std::string(name));
}

void X11GlobalShortcuts::onKeyUp(std::string_view name, std::function<void()> action) {
    // Replaces any earlier action for the name, then grabs the stored combination if there is one.
    actions_[std::string(name)] = std::move(action);
    regrab(std::string(name));
}

bool X11GlobalShortcuts::isGrabbed(std::string_view name) const {
    return grabs_.find(name) != grabs_.end();
}

std::optional<std::uint8_t> X11GlobalShortcuts::keycodeFor(std::uint32_t keysym) const {
    // A keysym table is made and freed on every call; only the first keycode found for the keysym
    // is used.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols)
        return std::nullopt;
    std::optional<std::uint8_t> keycode;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        if (codes[0] != XCB_NO_SYMBOL)
            keycode = codes[0];
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return keycode;
}

void X11GlobalShortcuts::ungrab(const std::string& name) {
    auto found = grabs_.find(name);
    if (found == grabs_.end())
        return;
    // The grab was made in four lock variants so CapsLock and NumLock do not stop a match; all
    // four are released.
    for (std::uint16_t locks : {std::uint16_t{0}, kCapsLock, kNumLock,
                                static_cast<std::uint16_t>(kCapsLock | kNumLock)}) {
        xcb_ungrab_key(connection_, found->second.keycode, root_,
                       static_cast<std::uint16_t>(found->second.modifiers | locks));
    }
    grabs_.erase(found);
    // Drops a pending press, so a later release of the same key runs nothing.
    if (pressed_ == name)
        pressed_.reset();
}

ShortcutGrab X11GlobalShortcuts::regrab(const std::string& name) {
    if (!connection_)
        return ShortcutGrab::unavailable;
    // Ungrabbing first keeps an old combination from staying grabbed after it changes.
    ungrab(name);
    const auto text = combination(name);
    if (!text)
        return ShortcutGrab::active;  // cleared: nothing is left grabbed
    if (!isAllowedGlobalCombination(*text)) {
        log_.standardOutput("[GlobalShortcut] The combination of " + name +
                            " has no Ctrl, Alt or Super key and is not used.");
        return ShortcutGrab::unavailable;
    }
    const auto chord = keyChordFromText(QString::fromStdString(*text));
    if (!chord)
        return ShortcutGrab::unavailable;
    const auto keycode = keycodeFor(chord->keysym);
    if (!keycode)
        return ShortcutGrab::unavailable;
    if (actions_.find(name) == actions_.end())
        return ShortcutGrab::unavailable;  // nothing to run yet; grabbed once an action is set
    std::vector<std::uint16_t> held;
    bool taken = false;
    for (std::uint16_t locks : {std::uint16_t{0}, kCapsLock, kNumLock,
                                static_cast<std::uint16_t>(kCapsLock | kNumLock)}) {
        const auto modifiers = static_cast<std::uint16_t>(chord->modifiers | locks);
        // Not owner events: the keys are reported on the root window even while one of our own
        // windows has the focus, so the shortcut also works from the preferences window.
        const auto cookie = xcb_grab_key_checked(connection_, 0, root_, modifiers, *keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // xcb_request_check waits for the server's answer; any error on a variant counts as the
        // combination being taken.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            taken = true;
            std::free(error);
        } else {
            held.push_back(modifiers);
        }
    }
    if (taken) {
        // Another application holds the combination: the variants we did get are given back,
        // so the key is not left half ours.
        for (const auto modifiers : held)
            xcb_ungrab_key(connection_, *keycode, root_, modifiers);
        xcb_flush(connection_);
        log_.standardOutput("[GlobalShortcut] The combination of " + name +
                            " is in use by another application.");
        return ShortcutGrab::heldByAnotherApplication;
    }
    // Stored without lock bits, since nativeEventFilter() compares against the press state masked
    // to the chord modifiers.
    grabs_[name] = Grab{*keycode, chord->modifiers};
    xcb_flush(connection_);
    return ShortcutGrab::active;
}

bool X11GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
    // Events that are not xcb events, or arrive while nothing is grabbed, pass on untouched.
    if (eventType != "xcb_generic_event_t" || grabs_.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Clears the high bit that X sets on events sent by another client.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != root_)
        return false;  // a key of one of our own windows, not a grabbed one
    if (type == XCB_KEY_PRESS) {
        // Ctrl+Shift+K with CapsLock on carries Lock, Shift and Control; masking leaves Shift and
        // Control, which matches that grab.
        const std::uint16_t modifiers = key->state & kChordModifiers;
        for (const auto& [name, grab] : grabs_) {
            if (grab.keycode == key->detail && grab.modifiers == modifiers) {
                pressed_ = name;
                // Returning true keeps Qt from handling the press.
                return true;
            }
        }
        return false;
    }
    // The release of the grabbed key ends the press, whatever modifiers are still down.
    if (!pressed_)
        return false;
    auto grab = grabs_.find(*pressed_);
    // The release of another key, such as a modifier let go first, leaves the press pending and
    // passes on.
    if (grab == grabs_.end() || grab->second.keycode != key->detail)
        return false;
    const std::string name = *pressed_;
    // Cleared before the action runs, so an action that changes shortcuts finds no pending press.
    pressed_.reset();
    if (auto action = actions_.find(name); action != actions_.end() && action->second)
        action->second();
    return true;
}

}  // namespace sentrel
