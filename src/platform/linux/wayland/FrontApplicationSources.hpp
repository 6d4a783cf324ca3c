#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// Where a Wayland desktop says which application has the focus. Wayland gives applications no
// way to ask, so a part of the desktop's own shell tells Sentrel over the session bus.
class FrontApplicationSource {
public:
    virtual ~FrontApplicationSource() = default;
    // The focused application's desktop-file id ("firefox-esr"), "" when unknown. Any thread.
    virtual std::string desktopId() const = 0;
    // Whether the desktop's part runs and reports now.
    virtual bool reporting() const = 0;
};

// The last report of a source, shared between its bus thread and its readers.
class FocusReport {
public:
    void set(bool reporting, std::string id) {
        const std::lock_guard lock(mutex_);
        reporting_ = reporting;
        id_ = std::move(id);
    }
    std::string id() const {
        const std::lock_guard lock(mutex_);
        return id_;
    }
    bool reporting() const {
        const std::lock_guard lock(mutex_);
        return reporting_;
    }

private:
    mutable std::mutex mutex_;
    bool reporting_ = false;
    std::string id_;
};

// GNOME Shell: the extension kept in data/gnome-shell-extension owns kGnomeService on the session
// bus and serves kGnomePath with the interface kGnomeInterface, whose read-only string property
// "ApplicationId" is the focused application's id (its desktop-file id without ".desktop", ""
// for none or a window without an application) and changes with PropertiesChanged. Sentrel
// reads it afresh whenever the extension (re)appears; without it the front application is
// unknown.
inline constexpr const char* kGnomeService = "com.tallowmere.sentrel.Shell";
inline constexpr const char* kGnomePath = "/com/tallowmere/sentrel/Shell";
inline constexpr const char* kGnomeInterface = "com.tallowmere.sentrel.FocusedApplication";

class GnomeShellFrontApplication final : public FrontApplicationSource {
public:
    explicit GnomeShellFrontApplication(const std::optional<std::string>& sessionBus);
    ~GnomeShellFrontApplication() override;

    std::string desktopId() const override { return report_.id(); }
    bool reporting() const override { return report_.reporting(); }

private:
    void readFrom(const std::string& owner);

    FocusReport report_;
    std::unique_ptr<BusConnection> bus_;
    BusHandle driver_;     // NameOwnerChanged of kGnomeService
    BusHandle extension_;  // the extension's PropertiesChanged
};

// KDE Plasma: Sentrel loads a small KWin script through KWin's scripting interface. The script
// calls kKWinReportMethod of kKWinReportInterface on Sentrel's own connection, at
// kKWinReportPath, with the active window's desktop file name whenever the active window
// changes. Reports from anyone but KWin are ignored; when KWin goes away the front application
// is unknown, and the script is loaded again when KWin comes back.
inline constexpr const char* kKWinService = "org.kde.KWin";
inline constexpr const char* kKWinReportPath = "/com/tallowmere/sentrel/FrontApplication";
inline constexpr const char* kKWinReportInterface = "com.tallowmere.sentrel.FrontApplication";
inline constexpr const char* kKWinReportMethod = "Report";
inline constexpr const char* kKWinScriptName = "sentrel-front-application";

class KWinFrontApplication final : public FrontApplicationSource {
public:
    // `scriptFolder`: where the script file is written (a private folder of the user's).
    KWinFrontApplication(const std::optional<std::string>& sessionBus,
                         std::filesystem::path scriptFolder);
    ~KWinFrontApplication() override;

    std::string desktopId() const override { return report_.id(); }
    bool reporting() const override { return report_.reporting(); }

    // The script's text for a Sentrel reachable at `uniqueName`.
    static std::string scriptText(const std::string& uniqueName);

private:
    void loadScript();
    std::string kwinOwner() const;

    FocusReport report_;
    std::unique_ptr<BusConnection> bus_;
    std::filesystem::path scriptFile_;
    BusHandle receiver_;  // the object KWin's script calls
    BusHandle driver_;    // NameOwnerChanged of kKWinService
    mutable std::mutex mutex_;
    std::string kwinOwner_;  // KWin's unique name while it runs
};

}  // namespace sentrel::linux_platform
