// The global shortcut's key grab on a real X server (run by with-xvfb), with keys typed through
// the XTest extension from a connection of its own, as another application's keys would come.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <map>

#include "app/shell/X11GlobalShortcuts.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingLogSink.hpp"

namespace sentrel {
namespace {

// Keysyms handed to Typist, which looks up their keycodes on the server.
constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kNumLock = 0xff7f;

// Another client that types on the server's keyboard.
class Typist {
public:
    // A null display name makes xcb use the DISPLAY environment variable, so this is a second
    // client of the same server the application under test uses.
    Typist() : connection_(xcb_connect(nullptr, nullptr)) {
        // The table maps keysyms to keycodes in the server's current keyboard mapping.
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~Typist() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    void press(std::uint32_t keysym) { send(XCB_KEY_PRESS, keysym); }
    void release(std::uint32_t keysym) { send(XCB_KEY_RELEASE, keysym); }
    void tap(std::uint32_t keysym) {
        press(keysym);
        release(keysym);
    }
    // Presses the modifiers and the key, then lets go of the key first, then the modifiers.
    void chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) {
        for (auto m : modifiers)
            press(m);
        tap(key);
        for (auto m : modifiers)
            release(m);
    }

private:
    // A failing ASSERT here returns only from send, not from the test that called it.
    void send(std::uint8_t type, std::uint32_t keysym) {
        // The lookup returns a heap-allocated list of keycodes for the keysym; only the first is
        // typed, and the list is freed below.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        ASSERT_NE(codes, nullptr);
        // XTest makes the server treat the key as typed on its own keyboard, so the application's
        // passive grab sees it as it would another application's keys.
        xcb_test_fake_input(connection_, type, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(codes);
        // xcb buffers requests, so without the flush the key would not reach the server before the
        // test goes on to wait.
        xcb_flush(connection_);
    }
    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_ = nullptr;
};

// Used where nothing should happen: events are processed for the whole time, so a wrong firing
// would still arrive and be counted.
void spinFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class F>
bool spinUntil(F done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is checked once more after the loop, so success on the last check still
    // counts.
    return done();
}

TEST(X11GlobalShortcutsTest, TheActionRunsOnKeyUpOncePerPressWhateverTheLockKeys) {
    // The grab works only on the X platform plugin; any other platform fails the test here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    sim::InMemoryKeyValueStore defaults;
    sim::RecordingLogSink log;
    X11GlobalShortcuts shortcuts(defaults, log);
    ASSERT_TRUE(shortcuts.isConnected());
    int fired = 0;
    shortcuts.onKeyUp(kToggleDetectionShortcut, [&] { ++fired; });
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));  // no default combination
    // Setting a combination grabs it at once and reports the grab as active.
    EXPECT_EQ(shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D"),
              ShortcutGrab::active);
    ASSERT_TRUE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    // A successful grab writes nothing to the log.
    EXPECT_TRUE(log.stdoutLines().empty());

    Typist typist;
    typist.press(kControlL);
    typist.press(kAltL);
    typist.press('d');
    // 300 milliseconds with the key still down shows that the press alone fires nothing.
    spinFor(300);
    EXPECT_EQ(fired, 0);  // nothing on the way down
    typist.release('d');
    typist.release(kAltL);
    typist.release(kControlL);
    ASSERT_TRUE(spinUntil([&] { return fired == 1; }));

    // Modifiers let go before the key still end the press.
    typist.press(kControlL);
    typist.press(kAltL);
    typist.press('d');
    // The modifiers go up first and the key last.
    typist.release(kAltL);
    typist.release(kControlL);
    typist.release('d');
    ASSERT_TRUE(spinUntil([&] { return fired == 2; }));

    // Num Lock on: still the same combination.
    typist.tap(kNumLock);
    typist.chord({kControlL, kAltL}, 'd');
    ASSERT_TRUE(spinUntil([&] { return fired == 3; }));
    // A second tap turns Num Lock back off, so the cases after it start from the same state.
    typist.tap(kNumLock);

    // Other combinations do nothing.
    typist.chord({kControlL}, 'd');
    // An extra Shift makes a different combination, which the grab does not match.
    typist.chord({kControlL, kAltL, kShiftL}, 'd');
    spinFor(300);
    EXPECT_EQ(fired, 3);

    // Cleared: the keys are free again.
    shortcuts.setCombination(kToggleDetectionShortcut, std::nullopt);
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    typist.chord({kControlL, kAltL}, 'd');
    spinFor(300);
    EXPECT_EQ(fired, 3);
}

TEST(X11GlobalShortcutsTest, ACombinationKeptFromAnEarlierLaunchIsGrabbedOnRegistration) {
    sim::InMemoryKeyValueStore defaults;
    // The stored value under this key is read when the shortcuts are built, and registering the
    // handler below grabs it with no call to setCombination.
    defaults.set("Shortcut toggleDetection", std::string("Meta+F5"));
    sim::RecordingLogSink log;
    X11GlobalShortcuts shortcuts(defaults, log);
    int fired = 0;
    shortcuts.onKeyUp(kToggleDetectionShortcut, [&] { ++fired; });
    ASSERT_TRUE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    Typist typist;
    typist.chord({0xffeb /* Super_L, Mod4 */}, 0xffc2 /* F5 */);
    EXPECT_TRUE(spinUntil([&] { return fired == 1; }));
}

TEST(X11GlobalShortcutsTest, ABareKeyIsNeverGrabbedWhetherRecordedOrHandEdited) {
    sim::InMemoryKeyValueStore defaults;
    defaults.set("Shortcut toggleDetection", std::string("A"));
    sim::RecordingLogSink log;
    X11GlobalShortcuts shortcuts(defaults, log);
    int fired = 0;
    shortcuts.onKeyUp(kToggleDetectionShortcut, [&] { ++fired; });
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    // Neither a key with no modifier nor one with Shift alone is accepted, and each refusal leaves
    // nothing grabbed.
    for (const char* bare : {"Space", "Shift+A"}) {
        EXPECT_EQ(shortcuts.setCombination(kToggleDetectionShortcut, std::string(bare)),
                  ShortcutGrab::unavailable)
            << bare;
        EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut)) << bare;
    }
    Typist typist;
    // Typing Shift and a confirms that the stored bare A was not grabbed either.
    typist.chord({kShiftL}, 'a');
    spinFor(300);
    EXPECT_EQ(fired, 0);
}

TEST(X11GlobalShortcutsTest, ACombinationHeldByAnotherApplicationIsReportedAndNotHalfGrabbed) {
    // Another client holds Ctrl+Alt+E.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 'e');
    ASSERT_NE(codes, nullptr);
    // One grab is made for each listed value added to the fixed mask, so the other client holds
    // the key in every state the loop covers.
    for (std::uint16_t locks : {0, 2, 16, 18}) {
        xcb_grab_key(other, 1, root, static_cast<std::uint16_t>(4 | 8 | locks), codes[0],
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // A round trip: the grabs are in place before ours is tried.
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    sim::InMemoryKeyValueStore defaults;
    sim::RecordingLogSink log;
    X11GlobalShortcuts shortcuts(defaults, log);
    shortcuts.onKeyUp(kToggleDetectionShortcut, [] {});
    EXPECT_EQ(shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+E"),
              ShortcutGrab::heldByAnotherApplication);
    EXPECT_FALSE(shortcuts.isGrabbed(kToggleDetectionShortcut));
    // A failed grab still keeps the combination as set.
    EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), "Ctrl+Alt+E");
    const auto lines = log.stdoutLines();
    // The failure is reported exactly once, as one line on standard output.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[GlobalShortcut] The combination of toggleDetection is in use by another "
              "application.");
    // The server drops the other client's grabs when it disconnects, so later tests can grab the
    // same keys.
    xcb_disconnect(other);
}

}  // namespace
}  // namespace sentrel
