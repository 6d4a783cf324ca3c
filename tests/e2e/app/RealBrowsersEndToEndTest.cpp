// Sentrel as built against real browsers from Debian: Firefox ESR and Chromium play a looping
// tone from a local page on the test's X server, where a real window manager (openbox) gives
// them the focus and names them in _NET_ACTIVE_WINDOW as desktops do. Their sound goes to a
// private PipeWire's PulseAudio server, whose only sink is the null one, and their media
// controls (MPRIS) to a private session bus. The file camera shows a face, then an empty room,
// then the face again: every departure must pause the browser's own player and every return
// resume it, read from the browser's player itself.
//
// SENTREL_BROWSER_CYCLES sets the number of departures per browser (3 by default; 20 for the
// long check).

// GIO first: Qt's headers define `signals`, a name GIO's use.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/app/EndToEndDesktop.hpp"
#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/PrivatePipeWire.hpp"

namespace {

using namespace sentrel::e2e;
using sentrel::platform_testing::ChildProcess;
using sentrel::platform_testing::ChildProcessOptions;
using sentrel::platform_testing::PrivatePipeWire;

const char* const kFacePhoto = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

int cycles() {
    const char* value = std::getenv("SENTREL_BROWSER_CYCLES");
    const int wanted = value != nullptr ? std::atoi(value) : 0;
    return wanted > 0 ? wanted : 3;
}

// Two minutes of a 440 Hz square wave, 22.05 kHz mono 16-bit WAV: long enough that no cycle
// reaches its end (the page loops it anyway).
void writeTone(const std::filesystem::path& path) {
    constexpr std::uint32_t kRate = 22050;
    constexpr std::uint32_t kSamples = kRate * 120;
    std::ofstream out(path, std::ios::binary);
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    out << "RIFF";
    put(36 + kSamples * 2, 4);
    out << "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    out << "data";
    put(kSamples * 2, 4);
    for (std::uint32_t i = 0; i < kSamples; ++i)
        put(static_cast<std::uint16_t>((i / 25) % 2 ? 6000 : -6000), 2);
}

// The media controls on the session bus, as the test reads them.
class MediaControls {
public:
    explicit MediaControls(const std::string& address) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr)
            g_error_free(error);
    }
    ~MediaControls() {
        if (connection_ != nullptr)
            g_object_unref(connection_);
    }
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The first player whose bus name starts with `prefix`.
    std::optional<std::string> player(const std::string& prefix) {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr);
        if (reply == nullptr)
            return std::nullopt;
        std::optional<std::string> found;
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name)) {
            if (!found && std::string(name).rfind(prefix, 0) == 0)
                found = name;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return found;
    }
    // "Playing", "Paused" or "Stopped"; empty when the player does not answer.
    std::string status(const std::string& player) {
        GVariant* value = property(player, "PlaybackStatus");
        if (value == nullptr)
            return {};
        std::string status = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                                 ? g_variant_get_string(value, nullptr)
                                 : std::string();
        g_variant_unref(value);
        return status;
    }
    // The position in microseconds.
    std::optional<std::int64_t> position(const std::string& player) {
        GVariant* value = property(player, "Position");
        if (value == nullptr)
            return std::nullopt;
        std::optional<std::int64_t> position;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
            position = g_variant_get_int64(value);
        g_variant_unref(value);
        return position;
    }

private:
    GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                   GVariant* arguments) {
        if (connection_ == nullptr)
            return nullptr;
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, name, path, interface, method, arguments,
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (error != nullptr)
            g_error_free(error);
        return reply;
    }
    GVariant* property(const std::string& player, const char* name) {
        GVariant* reply =
            call(player.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                 "Get", g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", name));
        if (reply == nullptr)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    GDBusConnection* connection_ = nullptr;
};

// The class part of WM_CLASS of the window the window manager says is active; empty for none.
std::string activeWindowClass() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string found;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto atom = [c](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr);
            const xcb_atom_t value =
                reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        };
        auto* active = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        if (active != nullptr && xcb_get_property_value_length(active) == 4) {
            const xcb_window_t window =
                *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
            auto* names = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                nullptr);
            if (names != nullptr) {
                const auto* text = static_cast<const char*>(xcb_get_property_value(names));
                const std::string both(
                    text, static_cast<std::size_t>(xcb_get_property_value_length(names)));
                const auto split = both.find('\0');
                if (split != std::string::npos)
                    found = both.substr(split + 1, both.find('\0', split + 1) - split - 1);
            }
            std::free(names);
        }
        std::free(active);
    }
    xcb_disconnect(c);
    return found;
}

struct Browser {
    const char* program;
    const char* package;
    const char* playerPrefix;  // its MPRIS bus names
    const char* windowClass;   // the class of its WM_CLASS, lower-cased
};

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class RealBrowsersEndToEndTest : public ::testing::TestWithParam<Browser> {};

TEST_P(RealBrowsersEndToEndTest, EveryDeparturePausesTheBrowserInFrontAndEveryReturnResumesIt) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    const Browser browser = GetParam();
    for (const auto& [program, package] :
         std::vector<std::pair<std::string, std::string>>{{browser.program, browser.package},
                                                          {"openbox", "openbox"},
                                                          {"pipewire-pulse", "pipewire-pulse"}}) {
        if (!ChildProcess::findProgram(program))
            GTEST_SKIP() << "needs " << program << " (Debian package " << package << ")";
    }
    if (!QFile::exists(QString::fromLatin1(kFacePhoto)))
        GTEST_SKIP() << "no face photograph is installed (Debian package python-matplotlib-data)";

    PrivatePipeWire pipewire;
    pipewire.startPulseServer();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    for (const char* path : {".config/sentrel", ".local/share", "run", "frames", "page", "browser"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(path)));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::filesystem::path base = folder.path().toStdString();

    // The session: a window manager, then the browser on a page that plays at once.
    std::vector<std::string> session = {
        "HOME=" + (base / "browser").string(),
        "XDG_RUNTIME_DIR=" + pipewire.runtimeFolder().string(),
        "DBUS_SESSION_BUS_ADDRESS=" + pipewire.busAddress(),
        "DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString(),
        std::string("PATH=") + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin"),
    };
    ChildProcess windowManager({"openbox"}, base / "openbox.log", "openbox", {session, {}});
    writeTone(base / "page" / "tone.wav");
    {
        std::ofstream page(base / "page" / "index.html");
        page << "<!doctype html><title>tone</title><audio src=\"tone.wav\" autoplay loop "
                "controls></audio>\n";
    }
    const std::string url = "file://" + (base / "page" / "index.html").string();
    std::vector<std::string> arguments{browser.program};
    if (std::string(browser.program) == "firefox-esr") {
        // A profile of its own that lets a page play without a click, and asks nothing first.
        std::filesystem::create_directories(base / "profile");
        std::ofstream preferences(base / "profile" / "user.js");
        preferences << "user_pref(\"media.autoplay.default\", 0);\n"
                       "user_pref(\"media.autoplay.blocking_policy\", 0);\n"
                       "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                       "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                       "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                       "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";
        arguments.insert(arguments.end(),
                         {"--no-remote", "--profile", (base / "profile").string(), url});
    } else {
        arguments.insert(arguments.end(),
                         {"--user-data-dir=" + (base / "profile").string(), "--no-first-run",
                          "--password-store=basic", "--autoplay-policy=no-user-gesture-required"});
        // Chromium refuses to run its sandbox as root (CI's containers).
        if (::geteuid() == 0)
            arguments.emplace_back("--no-sandbox");
        arguments.push_back(url);
    }
    ChildProcess player(arguments, base / "browser.log", browser.package, {session, {}});

    MediaControls controls(pipewire.busAddress());
    ASSERT_TRUE(controls.connected());
    std::string name;
    ASSERT_TRUE(waitFor(
        [&] {
            name = controls.player(browser.playerPrefix).value_or("");
            return !name.empty() && controls.status(name) == "Playing";
        },
        60000))
        << browser.program << " did not play: " << player.logTail();
    ASSERT_TRUE(waitFor(
        [&] { return lowerCase(activeWindowClass()).find(browser.windowClass) == 0; }, 20000))
        << "the browser is not the active window: \"" << activeWindowClass() << "\"";

    // Sentrel: Watch on, Shield off, a five-second sensitivity; the camera sees the face.
    QFile defaults(root.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true, "watchModeEnabled": true,
                       "shieldModeEnabled": false, "sensitivityTimerPreset": 5})");
    defaults.close();
    const QString frames = root.filePath(QStringLiteral("frames"));
    const QString face = frames + QStringLiteral("/a-face.jpg");
    const QString empty = frames + QStringLiteral("/b-empty.png");
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(kFacePhoto), face));
    QImage nobody(640, 480, QImage::Format_RGB32);
    nobody.fill(QColor(128, 128, 128));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString(pipewire.busAddress()));
    environment.insert(QStringLiteral("SENTREL_CAMERA_SOURCE"), frames);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] Camera road:"), 30000))
        << sentrel.report();

    const int rounds = cycles();
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("departure " + std::to_string(round) + " of " + std::to_string(rounds));
        // Nobody: the empty picture is written before the face goes, so the camera never
        // reads an empty folder.
        ASSERT_TRUE(nobody.save(empty));
        QFile::remove(face);
        ASSERT_TRUE(waitFor(
            [&] {
                sentrel.saw(QString());
                return controls.status(name) == "Paused";
            },
            60000))
            << "the departure did not pause " << name << " (" << controls.status(name) << ")\n"
            << sentrel.report();
        // The face again: the same player plays on.
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(kFacePhoto), face));
        QFile::remove(empty);
        ASSERT_TRUE(waitFor(
            [&] {
                sentrel.saw(QString());
                return controls.status(name) == "Playing";
            },
            30000))
            << "the return did not resume " << name << " (" << controls.status(name) << ")\n"
            << sentrel.report();
        // And it really plays: its position moves on.
        const auto resumedAt = controls.position(name);
        ASSERT_TRUE(resumedAt);
        EXPECT_TRUE(
            waitFor([&] { return controls.position(name).value_or(0) > *resumedAt; }, 10000))
            << name << " says Playing but stands at " << *resumedAt;
        EXPECT_EQ(controls.player(browser.playerPrefix).value_or(""), name);
    }

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitCode(), 0) << sentrel.report();
}

std::string browserName(const ::testing::TestParamInfo<Browser>& browser) {
    return std::string(browser.param.program) == "chromium" ? "Chromium" : "FirefoxEsr";
}

INSTANTIATE_TEST_SUITE_P(Browsers, RealBrowsersEndToEndTest,
                         ::testing::Values(Browser{"firefox-esr", "firefox-esr",
                                                   "org.mpris.MediaPlayer2.firefox", "firefox"},
                                           Browser{"chromium", "chromium",
                                                   "org.mpris.MediaPlayer2.chromium", "chromium"}),
                         browserName);

}  // namespace
