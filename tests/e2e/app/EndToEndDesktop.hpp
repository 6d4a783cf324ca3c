#pragma once

// The X server as an end-to-end test sees it (windows, pointer, keys, screenshots) and one
// Sentrel process with a home of its own.

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sentrel::e2e {

constexpr std::uint8_t kEscape = 9;  // keycodes of the default keymap of Xvfb
constexpr std::uint8_t kUp = 111;
constexpr std::uint8_t kReturn = 36;

struct WindowInfo {
    xcb_window_t id = 0;
    QRect frame;  // on the root window
    std::string name;
};

// The X server as the test sees it: windows, pointer and keys.
class Desktop {
public:
    Desktop() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Desktop() { xcb_disconnect(c_); }

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    std::vector<WindowInfo> children(xcb_window_t parent, bool viewableOnly = true) {
        std::vector<WindowInfo> windows;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree)
            return windows;
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, ids[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewableOnly && !viewable)
                continue;
            auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, ids[i]), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, ids[i], root_, 0, 0), nullptr);
            if (geometry && origin) {
                windows.push_back(WindowInfo{
                    ids[i], QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
                    name(ids[i])});
            }
            std::free(geometry);
            std::free(origin);
        }
        std::free(tree);
        return windows;
    }
    std::vector<WindowInfo> topLevel() { return children(root_); }

    std::optional<WindowInfo> trayIcon() {
        for (const auto& window : topLevel()) {
            if (window.name != "panel")
                continue;
            for (const auto& icon : children(window.id)) {
                if (icon.frame.width() >= 16)
                    return icon;
            }
        }
        return std::nullopt;
    }

    // The window tree, two levels deep and mapped or not, for a failure's message.
    std::string describe() {
        std::string text;
        const auto line = [&](const WindowInfo& window, int depth) {
            text += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                    std::to_string(window.id) + " \"" + window.name + "\" " +
                    std::to_string(window.frame.width()) + "x" +
                    std::to_string(window.frame.height()) + "+" + std::to_string(window.frame.x()) +
                    "+" + std::to_string(window.frame.y()) + "\n";
        };
        for (const auto& window : children(root_, false)) {
            line(window, 0);
            for (const auto& child : children(window.id, false)) {
                line(child, 1);
                for (const auto& grandchild : children(child.id, false))
                    line(grandchild, 2);
            }
        }
        return text;
    }

    void click(QPoint at, std::uint8_t button) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                            0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    // What a window manager's close button does: asks the window to close (WM_DELETE_WINDOW).
    void closeLikeAWindowManager(xcb_window_t window) {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }
    void key(std::uint8_t keycode) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    // Holds the modifiers down around a key, as a person types a chord.
    void chord(std::initializer_list<std::uint8_t> modifiers, std::uint8_t keycode) {
        for (auto m : modifiers)
            xcb_test_fake_input(c_, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        key(keycode);
        for (auto m : modifiers)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    QImage screenshot(const QRect& area) {
        auto* reply = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()),
                          static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        const int length = xcb_get_image_data_length(reply);
        QImage image(xcb_get_image_data(reply), area.width(), area.height(),
                     length / std::max(1, area.height()), QImage::Format_RGB32);
        QImage copy = image.copy();
        std::free(reply);
        return copy;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }
    std::string name(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string text;
        if (reply) {
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return text;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

template <class F>
auto waitFor(F probe, int timeoutMs) -> decltype(probe()) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto result = probe();
        if (static_cast<bool>(result) || clock.elapsed() > timeoutMs)
            return result;
        QThread::msleep(50);
    }
}

// Whether `probe` stays false for the whole of `ms`: an absence, checked over a stated window.
template <class F>
bool staysFalse(F probe, int ms) {
    return !static_cast<bool>(waitFor(probe, ms));
}

// A screenshot of `area` once two grabs 150 ms apart agree: the window has painted and whatever
// it animates has come to rest. After `timeoutMs` the last grab, settled or not.
inline QImage settledScreenshot(Desktop& desktop, const QRect& area, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    QImage last = desktop.screenshot(area);
    for (;;) {
        QThread::msleep(150);
        QImage next = desktop.screenshot(area);
        if (next == last || clock.elapsed() > timeoutMs)
            return next;
        last = std::move(next);
    }
}

// Waits until `area` looks different from `before`: the click or key took visible effect.
inline bool changes(Desktop& desktop, const QRect& area, const QImage& before,
                    int timeoutMs = 5000) {
    return waitFor([&] { return desktop.screenshot(area) != before; }, timeoutMs);
}

// The top-level window that appears after `before` was listed (a menu, a dialog), if one does
// within the time.
inline std::optional<WindowInfo> newWindow(Desktop& desktop, const std::vector<WindowInfo>& before,
                                           int timeoutMs = 5000) {
    return waitFor(
        [&]() -> std::optional<WindowInfo> {
            for (const auto& window : desktop.topLevel()) {
                bool known = false;
                for (const auto& old : before)
                    known = known || old.id == window.id;
                if (!known)
                    return window;
            }
            return std::nullopt;
        },
        timeoutMs);
}

// One Sentrel process with a home of its own.
class SentrelProcess {
public:
    explicit SentrelProcess(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProgram(qEnvironmentVariable("SENTREL_BINARY"));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~SentrelProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool start() {
        process_.start();
        return process_.waitForStarted(5000);
    }
    // Reads Sentrel's output until a line contains `text`. Its log goes to standard error (and
    // the journal); whatever comes on standard output is read as well.
    bool waitForLine(const QString& text, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (output_.contains(text))
                return true;
            if (clock.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
            readBoth();
        }
    }
    bool saw(const QString& text) {
        readBoth();
        return output_.contains(text);
    }
    QProcess& process() { return process_; }
    // Standard output and standard error as they came, in the order read.
    const QString& output() const { return output_; }
    // Standard error alone.
    const QString& errors() {
        readBoth();
        return errors_;
    }
    // What became of the process and what it wrote, for a failure's message.
    std::string report() {
        saw(QString());
        std::string text = "Sentrel ";
        if (process_.state() != QProcess::NotRunning)
            text += "is running";
        else if (process_.exitStatus() == QProcess::CrashExit)
            text += "crashed";
        else
            text += "ended with status " + std::to_string(process_.exitCode());
        return text + "; its output and log:\n" + output_.toStdString();
    }

private:
    void readBoth() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        const QString errors = QString::fromUtf8(process_.readAllStandardError());
        output_ += errors;
        errors_ += errors;
    }

    QProcess process_;
    QString output_;
    QString errors_;
};

}  // namespace sentrel::e2e
