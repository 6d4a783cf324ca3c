// The composition root: creates every shared object of Sentrel once, with the Linux adapters,
// hands them to the application delegate and runs the Qt event loop, which is the core's main
// executor. Quitting tears everything down in order: the delegate, the camera (its queues
// drained), the automation lanes, the main executor, and then the queues are joined.

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/desktop/QtClipboard.hpp"
#include "app/desktop/QtDesktopOpener.hpp"
#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/shell/ApplicationIdentity.hpp"
#include "app/shell/CommandLine.hpp"
#include "app/shell/DesktopReduceMotion.hpp"
#include "app/shell/DistributionUpdater.hpp"
#include "app/shell/MenuBarContent.hpp"
#include "app/shell/PopoverWindow.hpp"
#include "app/shell/PreferencesWindowController.hpp"
#include "app/shell/QtApplication.hpp"
#include "app/shell/QtLogMessages.hpp"
#include "app/shell/QtMainExecutor.hpp"
#include "app/shell/QtMouseEventMonitor.hpp"
#include "app/shell/SingleInstance.hpp"
#include "app/shell/TrayStatusBar.hpp"
#include "app/shell/X11GlobalShortcuts.hpp"
#include "app/windows/onboarding/OnboardingWindowController.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "app/wording/WordedLogSink.hpp"
#include "app/wording/WordedUserNotifier.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/actions/AutomationLanes.hpp"
#include "core/actions/PlaybackController.hpp"
#include "core/ports/PrivacyAccess.hpp"
#include "core/ports/ScreenCapturer.hpp"
#include "core/ports/ScriptHost.hpp"
#include "core/ports/SessionLock.hpp"
#include "core/ports/SleepWakeMonitor.hpp"
#include "core/ports/UserNotifier.hpp"
#include "core/ports/Workspace.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/runtime/NotificationCenter.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "core/runtime/ThreadParking.hpp"
#include "core/settings/DiagnosticBuffer.hpp"
#include "core/settings/SavingKeyValueStore.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/shell/ActivationReasons.hpp"
#include "core/shell/AppDelegate.hpp"
#include "core/shell/EnginePresenceActions.hpp"
#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/JsonFileKeyValueStore.hpp"
#include "platform/linux/LinuxSystemInfo.hpp"
#include "platform/linux/XdgAutostartLoginItem.hpp"
#include "platform/linux/camera/FileCamera.hpp"
#include "platform/linux/camera/PipeWireCamera.hpp"
#include "platform/linux/camera/V4l2Camera.hpp"
#include "platform/linux/dbus/BusConnection.hpp"
#include "platform/linux/dbus/DbusSessionLock.hpp"
#include "platform/linux/dbus/DbusUserNotifier.hpp"
#include "platform/linux/dbus/LogindSleepWakeMonitor.hpp"
#include "platform/linux/desktop/DesktopAppCatalog.hpp"
#include "platform/linux/http/CurlHttpClient.hpp"
#include "platform/linux/log/JournalLogSink.hpp"
#include "platform/linux/png/LibPngEncoder.hpp"
#include "platform/linux/portal/PortalGlobalShortcuts.hpp"
#include "platform/linux/portal/PortalPrivacyAccess.hpp"
#include "platform/linux/portal/PortalScreenCapturer.hpp"
#include "platform/linux/screenshots/PosixScreenshotFiles.hpp"
#include "platform/linux/script/LinuxScriptHost.hpp"
#include "platform/linux/script/UserShortcuts.hpp"
#include "platform/linux/secret/FileSecretStore.hpp"
#include "platform/linux/secret/GioTypes.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/linux/session/DesktopSession.hpp"
#include "platform/linux/uuid/RandomUuidSource.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/linux/vision/EmptyRoomGate.hpp"
#include "platform/linux/vision/LazyFaceVision.hpp"
#include "platform/linux/wayland/FrontApplicationSources.hpp"
#include "platform/linux/wayland/WaylandWorkspace.hpp"
#include "platform/linux/x11/X11PrivacyAccess.hpp"
#include "platform/linux/x11/X11ScreenCapturer.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/x11/XScreenSaverState.hpp"

namespace sentrel {
namespace {

// ---- The Linux desktop's ports ----

struct LinuxPorts {
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<SessionLock> sessionLock;
    std::unique_ptr<PrivacyAccess> privacy;
    std::unique_ptr<UserNotifier> notifier;
    std::unique_ptr<ScreenCapturer> screenCapturer;
    std::unique_ptr<ScriptHost> scriptHost;
    std::unique_ptr<SleepWakeMonitor> sleepWake;
    // The desktop portal's screenshots (Wayland sessions only); the same object as screenCapturer.
    linux_platform::PortalScreenCapturer* portalScreenshots = nullptr;
    // Where the front application comes from in a Wayland session; none elsewhere.
    const linux_platform::FrontApplicationSource* frontSource = nullptr;
};

// The front application in a Wayland session: KWin runs a script of Sentrel's, GNOME Shell
// needs Sentrel's extension; other desktops tell nothing.
std::unique_ptr<linux_platform::FrontApplicationSource> makeFrontApplicationSource(
    const linux_platform::DesktopSession& session, const linux_platform::BusAddresses& buses) {
    if (session.isDesktop("KDE")) {
        const auto folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return std::make_unique<linux_platform::KWinFrontApplication>(
            buses.session, folder.isEmpty() ? std::filesystem::temp_directory_path()
                                            : std::filesystem::path(folder.toStdString()));
    }
    if (session.isDesktop("GNOME"))
        return std::make_unique<linux_platform::GnomeShellFrontApplication>(buses.session);
    return nullptr;
}

// The desktop's facilities on Linux: the X display named by $DISPLAY and the session's and
// system's D-Bus buses. Each adapter reports its facility as absent when it is not there (no
// display, no bus, a Wayland session), which the core already handles. `session` was detected
// once at start-up; every adapter takes the session type from it.
LinuxPorts makeLinuxPorts(const linux_platform::DesktopSession& session) {
    auto workspaceOptions = linux_platform::X11Workspace::optionsForThisSession();
    workspaceOptions.waylandSession = session.wayland();
    const auto buses = linux_platform::BusAddresses::ofThisSession();
    LinuxPorts ports;
    ports.workspace = std::make_unique<linux_platform::X11Workspace>(workspaceOptions);
    if (session.wayland()) {
        auto front = makeFrontApplicationSource(session, buses);
        ports.frontSource = front.get();
        ports.workspace = std::make_unique<linux_platform::WaylandWorkspace>(
            std::move(ports.workspace), std::move(front));
    }
    // xscreensaver locks X sessions only.
    std::shared_ptr<linux_platform::XScreenSaverState> xscreensaver;
    if (workspaceOptions.displayName && !workspaceOptions.waylandSession)
        xscreensaver =
            std::make_shared<linux_platform::XScreenSaverState>(*workspaceOptions.displayName);
    ports.sessionLock = std::make_unique<linux_platform::DbusSessionLock>(buses, xscreensaver);
    ports.privacy = std::make_unique<linux_platform::X11PrivacyAccess>(
        workspaceOptions.displayName, workspaceOptions.waylandSession);
    ports.notifier = std::make_unique<app::WordedUserNotifier>(
        std::make_unique<linux_platform::DbusUserNotifier>(buses));
    if (session.wayland()) {
        // The X11 screen shows only the compatibility server's windows: the portal takes the
        // whole desktop.
        auto portal = std::make_unique<linux_platform::PortalScreenCapturer>(buses);
        ports.portalScreenshots = portal.get();
        ports.screenCapturer = std::move(portal);
        ports.privacy =
            std::make_unique<linux_platform::PortalPrivacyAccess>(std::move(ports.privacy));
    } else {
        ports.screenCapturer = std::make_unique<linux_platform::X11ScreenCapturer>(
            workspaceOptions.displayName, workspaceOptions.waylandSession);
    }
    auto scriptHost = std::make_unique<linux_platform::LinuxScriptHost>(
        buses, std::make_shared<linux_platform::UserShortcuts>());
    scriptHost->setXScreenSaver(xscreensaver);
    ports.scriptHost = std::move(scriptHost);
    ports.sleepWake = std::make_unique<linux_platform::LogindSleepWakeMonitor>(buses);
    return ports;
}

// The camera road, said in one log line: the file camera when SENTREL_CAMERA_SOURCE names a
// folder of frames or an image; else the session's PipeWire daemon when one answers (cameras
// shared with calls and other programs); else the machine's video devices directly (V4L2).
// One road only, so no camera is ever listed twice.
std::shared_ptr<CameraPort> makeCamera(LogSink& log) {
    if (auto files = linux_platform::FileCamera::fromEnvironment()) {
        log.standardOutput("[Sentrel] Camera road: files (SENTREL_CAMERA_SOURCE)");
        return files;
    }
    if (auto shared = linux_platform::PipeWireCamera::connect()) {
        log.standardOutput("[Sentrel] Camera road: PipeWire (cameras shared with other programs)");
        return shared;
    }
    log.standardOutput("[Sentrel] Camera road: V4L2 (no PipeWire daemon answered)");
    return std::make_shared<linux_platform::V4l2Camera>();
}

// The webhook's HTTPS client. SSL_CERT_FILE, as for other OpenSSL programs, names the
// certificate authorities to trust instead of the system's (a receiver with a private CA).
linux_platform::CurlHttpClient::Options webhookClientOptions() {
    linux_platform::CurlHttpClient::Options options;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        options.caFile = file;
    return options;
}

// Waits (a bounded time) until everything queued on `queue` before now has run.
void drain(Executor& queue) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue.post([done] { done->set_value(); });
    finished.wait_for(std::chrono::seconds(3));
}

// ---- The shared objects ----

// The application: its one delegate and the shared objects it is made with.
class SentrelApp {
public:
    SentrelApp()
        : main_(std::make_shared<QtMainExecutor>("main")),
          defaults_(log_),
          loginItem_(QCoreApplication::applicationFilePath().toStdString()),
          diagnostics_(systemInfo_),
          session_(linux_platform::DesktopSession::ofThisProcess()),
          ports_(makeLinuxPorts(session_)),
          background_(makeQueue("com.tallowmere.sentrel.automation.timers")) {
        log_.standardOutput("[Sentrel] Desktop session: " + session_.describe());
        if (session_.wayland() && session_.isDesktop("GNOME") && !ports_.frontSource->reporting())
            log_.standardOutput(
                "[Sentrel] The GNOME Shell extension \"Sentrel focus reporter\" is not running, "
                "so the front application is unknown and Watch cannot tell what plays. Install "
                "it with scripts/install-gnome-extension, then log out and in.");
        // Created once, in this order: the settings store, the camera presence manager (with
        // the face profile it stores enrollments in, loaded here on the main thread), the action
        // engine.
        settings_ = std::make_shared<SettingsManager>(savedDefaults_, loginItem_, log_, clock_);

        // Every call to the secret store runs on a queue that is never waited for: a Secret
        // Service that never answers holds up nothing, quitting included.
        faceProfile_ = std::make_shared<FaceEnrollmentManager>(
            keychain_,
            FaceEnrollmentManager::Queues{
                main_,
                std::make_shared<DetachedThreadExecutor>("com.tallowmere.sentrel.keyring.read"),
                std::make_shared<DetachedThreadExecutor>("com.tallowmere.sentrel.keyring.write")});
        cameraPort_ = makeCamera(log_);
        CameraPresenceManager::Dependencies camera;
        camera.main = main_;
        camera.makeSerialExecutor = [this](const std::string& label) { return makeQueue(label); };
        camera.camera = cameraPort_;
        camera.clock = &clock_;
        camera.faceVision = std::make_shared<linux_platform::LazyFaceVision>([] {
            return std::make_unique<linux_platform::EmptyRoomGate>(
                std::make_unique<linux_platform::DlibFaceVision>());
        });
        camera.faceEnrollment = faceProfile_;
        camera_ = CameraPresenceManager::create(std::move(camera));

        lanes_ = std::make_unique<AutomationLanes>(
            AutomationServices{clock_, *ports_.scriptHost, diagnostics_, log_, notifications_,
                               *ports_.notifier, main_, background_, parking_});
        playback_ = std::make_unique<PlaybackController>(*lanes_, *ports_.workspace, clock_);
        // Every player on a Linux desktop publishes MPRIS: the front application's own player
        // takes the music role, whichever it is.
        playback_->setAnyFrontPlayer(true);
        actions_ = std::make_unique<ActionEngine>(
            *playback_, *lanes_, notifications_, main_, clock_,
            ActionEnginePorts{*ports_.workspace, *ports_.sessionLock, *ports_.privacy,
                              *ports_.screenCapturer, png_, screenshots_, http_, uuids_,
                              *ports_.notifier, log_});
        presenceActions_ = std::make_shared<EnginePresenceActions>(*actions_);
        camera_->setPresenceActions(presenceActions_);
        // The status line also goes to standard output, for whoever runs Sentrel from a terminal.
        statusLog_ = actions_->lastActionStatus.publisher().dropFirst().sink(
            [this](const std::optional<std::string>& status) {
                if (status)
                    log_.standardOutput("[ActionEngine] Status: " + app::linuxWording(*status));
            });
        // A face profile that could not be saved or cleared is shown in the preferences; the
        // log keeps it too.
        profileErrorLog_ = faceProfile_->profileError.publisher().dropFirst().sink(
            [this](const std::optional<std::string>& error) {
                if (error)
                    log_.systemLog("[FaceProfile] " + *error);
            });

        askForScreenshotsWhenSwitchedOn();

        popover_ = std::make_unique<PopoverWindow>([this](QWidget* parent) {
            return makeMenuBarContent(
                MenuBarContext{*settings_, *camera_, *actions_, cameraPrivacy_}, parent);
        });
        shortcuts_ = makeGlobalShortcuts();
        reduceMotion_.start();

        appDelegate_ = std::make_unique<AppDelegate>(AppDelegateServices{
            settings_, camera_, *actions_, faceProfile_->isEnrolled, main_, clock_, *cameraPort_,
            statusBar_, *popover_, mouse_, application_, activation_,
            [this]() -> PreferencesWindow& { return preferencesWindow(); }, *ports_.sleepWake,
            *shortcuts_, updater_, reduceMotionSetting_, [this] { onboardingWindow().show(); }});
    }

    SentrelApp(const SentrelApp&) = delete;
    SentrelApp& operator=(const SentrelApp&) = delete;

    ~SentrelApp() { shutDown(); }

    void launch() {
        appDelegate_->applicationDidFinishLaunching();
        // A reset to the defaults (Shield off, among others) is never silent.
        defaults_.tellUserIfKeptAside(*ports_.notifier);
        auto* item = appDelegate_->statusItem();
        if (statusBar_.waitingForTray()) {
            log_.standardOutput(
                "[Sentrel] Waiting for a system tray: no StatusNotifierItem host "
                "(org.kde.StatusNotifierWatcher) is on the session bus yet. Sentrel shows its "
                "status item when one starts (on GNOME, the AppIndicator extension).");
            statusBar_.onTrayAppeared([this] {
                log_.standardOutput("[Sentrel] A system tray appeared: status item shown");
            });
        } else if (item && item->button() && TrayStatusBar::trayAvailable())
            log_.standardOutput("[Sentrel] Status item shown");
        else
            log_.standardOutput(
                "[Sentrel] No system tray: Sentrel has no status item until a tray starts.");
    }

    void reopen() {
        if (appDelegate_)
            appDelegate_->applicationShouldHandleReopen(false);
    }

    // `sentrel --toggle-detection` from another process: what the global shortcut does.
    void toggleDetection() {
        if (appDelegate_)
            appDelegate_->handleToggleShortcut();
    }

    void shutDown() {
        if (!appDelegate_)
            return;
        appDelegate_.reset();
        // The onboarding window reaches the shared objects below; it goes before them.
        onboarding_.reset();
        statusLog_.cancel();
        profileErrorLog_.cancel();
        screenshotSwitch_.cancel();
        // The camera stops and its queues finish what they hold (the session's tear-down).
        camera_->onTrigger = nullptr;
        camera_->stopMonitoring(false);
        for (auto& queue : queues_)
            drain(*queue);
        camera_.reset();
        faceProfile_.reset();
        presenceActions_.reset();
        // Lane threads end; their callers' resumptions are dropped with the main executor.
        lanes_->shutdown();
        main_->shutdown();
        actions_.reset();
        playback_.reset();
        preferences_.reset();
        popover_.reset();
        shortcuts_.reset();
        lanes_.reset();
        // Joins the queue threads.
        background_.reset();
        queues_.clear();
    }

private:
    std::shared_ptr<Executor> makeQueue(const std::string& label) {
        auto queue = std::make_shared<ThreadExecutor>(label);
        queues_.push_back(queue);
        return queue;
    }

    // The desktop portal may ask the user before its first screenshot. A departure waits only
    // briefly for one, so the question comes when the user switches departure screenshots on.
    void askForScreenshotsWhenSwitchedOn() {
        if (!ports_.portalScreenshots)
            return;
        screenshotSwitch_ =
            settings_->screenshotOnDeparture.publisher().dropFirst().sink([this](bool on) {
                if (!on)
                    return;
                ports_.portalScreenshots->requestAccess([this](bool allowed) {
                    log_.standardOutput(allowed ? "[Sentrel] The desktop allows screenshots."
                                                : "[Sentrel] The desktop refused screenshots: "
                                                  "departures save none.");
                });
            });
    }

    // Keys cannot be grabbed in a Wayland session: the desktop portal binds the shortcut where
    // the desktop has one for shortcuts; elsewhere a desktop shortcut can run
    // `sentrel --toggle-detection`.
    std::unique_ptr<GlobalShortcuts> makeGlobalShortcuts() {
        if (session_.wayland()) {
            const auto buses = linux_platform::BusAddresses::ofThisSession();
            if (linux_platform::PortalGlobalShortcuts::available(buses.session)) {
                log_.standardOutput(
                    "[Sentrel] The global shortcut goes through the desktop portal.");
                return std::make_unique<linux_platform::PortalGlobalShortcuts>(
                    buses.session, savedDefaults_, main_);
            }
            log_.standardOutput(
                "[Sentrel] This desktop offers no global shortcuts to applications: bind "
                "`sentrel --toggle-detection` to a key in its keyboard settings.");
        }
        return std::make_unique<X11GlobalShortcuts>(savedDefaults_, log_);
    }

    PreferencesWindow& preferencesWindow() {
        if (!preferences_) {
            preferences_ = std::make_unique<PreferencesWindowController>(
                savedDefaults_, activation_, [this](QWidget* parent) -> QWidget* {
                    return new PreferencesView(
                        PreferencesEnvironment{*settings_, *camera_, *actions_, diagnostics_,
                                               systemInfo_, *shortcuts_, clipboard_, opener_,
                                               *main_, *faceProfile_, *ports_.privacy, appCatalog_,
                                               cameraPrivacy_},
                        parent);
                });
            // Onboarding is kept above other windows; the preferences asked for now come first.
            preferences_->setBeforeShow([this] {
                if (onboarding_)
                    onboarding_->yieldToOtherWindows();
            });
        }
        return *preferences_;
    }

    // The onboarding window's one controller, made on first use (only on a launch that shows it).
    OnboardingWindowController& onboardingWindow() {
        if (!onboarding_) {
            onboarding_ = std::make_unique<OnboardingWindowController>(
                OnboardingEnvironment{*settings_, *camera_, *actions_, *cameraPort_, cameraPrivacy_,
                                      main_},
                savedDefaults_, activation_, application_);
        }
        return *onboarding_;
    }

    SystemClock clock_;
    // The one log (standard error and the journal), its lines worded for Linux.
    linux_platform::JournalLogSink journal_;
    app::WordedLogSink log_{journal_};
    QtLogMessages qtMessages_{log_};
    std::vector<std::shared_ptr<ThreadExecutor>> queues_;
    std::shared_ptr<QtMainExecutor> main_;
    linux_platform::JsonFileKeyValueStore defaults_;
    linux_platform::XdgAutostartLoginItem loginItem_;
    linux_platform::LinuxSystemInfo systemInfo_;
    DiagnosticBuffer diagnostics_;
    linux_platform::DesktopSession session_;
    LinuxPorts ports_;
    // Every writer of the defaults goes through this: a write the disk refuses is told and retried.
    SavingKeyValueStore savedDefaults_{defaults_, main_, *ports_.notifier};
    NotificationCenter notifications_;
    PlainThreadParking parking_;
    std::shared_ptr<Executor> background_;
    linux_platform::LibPngEncoder png_;
    linux_platform::PosixScreenshotFiles screenshots_;
    linux_platform::CurlHttpClient http_{webhookClientOptions()};
    linux_platform::RandomUuidSource uuids_;

    // The face profile's store: the Secret Service, else an owner-only file. Shared with the
    // queues that call it, which may outlive the application when the service never answers.
    struct FaceProfileStore final : SecretStore {
        linux_platform::LibsecretStore service;
        linux_platform::FileSecretStore file;
        linux_platform::SecretServiceOrFileStore store{
            service, file, linux_platform::LibsecretStore::serviceIsThere};

        std::int32_t update(const std::string& s, const std::string& a, const Bytes& d) override {
            return store.update(s, a, d);
        }
        std::int32_t add(const std::string& s, const std::string& a, const Bytes& d,
                         ItemAccessibility access) override {
            return store.add(s, a, d, access);
        }
        CopyResult copyData(const std::string& s, const std::string& a) override {
            return store.copyData(s, a);
        }
        std::int32_t remove(const std::string& s, const std::string& a) override {
            return store.remove(s, a);
        }
    };
    std::shared_ptr<FaceProfileStore> keychain_ = std::make_shared<FaceProfileStore>();

    std::shared_ptr<SettingsManager> settings_;
    std::shared_ptr<FaceEnrollmentManager> faceProfile_;
    std::shared_ptr<CameraPort> cameraPort_;
    std::shared_ptr<CameraPresenceManager> camera_;
    std::unique_ptr<AutomationLanes> lanes_;
    std::unique_ptr<PlaybackController> playback_;
    std::unique_ptr<ActionEngine> actions_;
    std::shared_ptr<EnginePresenceActions> presenceActions_;
    Subscription statusLog_;
    Subscription profileErrorLog_;
    Subscription screenshotSwitch_;
    DesktopCameraPrivacySettings cameraPrivacy_;

    // In a Wayland session Qt can show tray icons only as StatusNotifierItems: the icon waits
    // for a host of them.
    TrayStatusBar statusBar_{session_.wayland()
                                 ? TrayStatusBar::Icons::whenStatusNotifierHostAppears
                                 : TrayStatusBar::Icons::atOnce};
    std::unique_ptr<PopoverWindow> popover_;
    QtMouseEventMonitor mouse_;
    QtApplication application_;
    ActivationReasons activation_{application_};
    std::unique_ptr<PreferencesWindowController> preferences_;
    std::unique_ptr<OnboardingWindowController> onboarding_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    DistributionUpdater updater_;
    QtClipboard clipboard_;
    QtDesktopOpener opener_;
    // The installed applications, for the per-app rules.
    linux_platform::DesktopEntryIndex applicationEntries_;
    linux_platform::DesktopAppCatalog appCatalog_{applicationEntries_, session_.desktopNames()};
    DesktopReduceMotion reduceMotion_;
    DesignReduceMotionSetting reduceMotionSetting_;
    std::unique_ptr<AppDelegate> appDelegate_;
};

// SIGTERM and SIGINT (logout, Ctrl+C) end the event loop as "Quit Sentrel" does, so that the
// process tears down in order. The handler only writes a byte; the event loop reads it.
int quitSignalPipe[2] = {-1, -1};

// A main thread that is stuck (in start-up, or in tear-down) never reads that byte, and the
// handler replaces the default action, which would have ended the process. So the signal also
// wakes a watchdog thread that ends the process itself when the orderly way has not done so
// within kForcedQuitDelay.
int quitWatchdogPipe[2] = {-1, -1};
constexpr std::chrono::milliseconds kForcedQuitDelay{1000};
// Set at exit, once main() has returned and the objects made after the watchdog are gone: what
// the process does after that (the leak checker of a sanitizer build) is not cut short.
std::atomic<bool> tornDown{false};

void quitSignalHandler(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
    [[maybe_unused]] const auto woken = ::write(quitWatchdogPipe[1], &byte, 1);
}

void startQuitWatchdog() {
    if (::pipe2(quitWatchdogPipe, O_CLOEXEC) != 0)
        return;
    std::atexit([] { tornDown.store(true); });
    std::thread([] {
        char signal = 0;
        ssize_t got = 0;
        do
            got = ::read(quitWatchdogPipe[0], &signal, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1)
            return;
        std::this_thread::sleep_for(kForcedQuitDelay);
        if (tornDown.load())
            return;
        static constexpr char message[] =
            "[Sentrel] Did not end in time after a termination signal: ending now.\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(128 + signal);
    }).detach();
}

void quitOnTerminationSignals(QObject* owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalPipe) != 0)
        return;
    startQuitWatchdog();
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(quitSignalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = quitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace
}  // namespace sentrel

int main(int argc, char** argv) {
    // Before any thread that uses GIO starts (see GioTypes.hpp).
    sentrel::linux_platform::prepareGioTypes();
    // The command line is answered first, before anything of Sentrel starts: --help, --version,
    // a misuse and --toggle-detection end here.
    bool openPreferences = false;
    if (const auto status = sentrel::answerCommandLine(argc, argv, openPreferences))
        return *status;

    // Every camera, bus connection and socket takes a descriptor; the soft limit (often 1024)
    // is raised to the hard one. Shortcuts get the customary 1024 back.
    if (rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    QApplication app(argc, argv);
    sentrel::announceApplicationIdentity();
    // Closing the preferences must not end a status-item application.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::unique_ptr<sentrel::SentrelApp> sentrel;
    // One Sentrel per settings folder: the folder must exist for its lock.
    const auto settingsFolder = sentrel::linux_platform::JsonFileKeyValueStore::defaultFolder();
    if (!settingsFolder.empty())
        sentrel::linux_platform::createFolders(settingsFolder, 0700);
    sentrel::SingleInstance instance(QString::fromStdString(settingsFolder.string()));
    const auto role = instance.start([&sentrel] {
        if (sentrel)
            sentrel->reopen();
    });
    if (role == sentrel::SingleInstance::Role::secondary)
        return 0;  // the running Sentrel opens its preferences
    instance.onToggleDetection([&sentrel] {
        if (sentrel)
            sentrel->toggleDetection();
    });

    sentrel::quitOnTerminationSignals(&app);
    sentrel = std::make_unique<sentrel::SentrelApp>();
    // Launch finishes on the first turn of the event loop, as the platform's did-finish call.
    QTimer::singleShot(0, &app, [&sentrel, openPreferences] {
        sentrel->launch();
        if (openPreferences)
            sentrel->reopen();
    });
    const int status = QApplication::exec();
    sentrel.reset();
    return status;
}
