#include "platform/linux/wayland/FrontApplicationSources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

namespace sentrel::linux_platform {
namespace {

// Calls `changed` on the bus thread with the new owner of `name` ("" when it went away).
std::unique_ptr<sdbus::IProxy> watchOwner(BusConnection& bus, std::string name,
                                          std::function<void(const std::string&)> changed) {
    auto driver = sdbus::createProxy(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    driver->uponSignal("NameOwnerChanged")
        .onInterface("org.freedesktop.DBus")
        .call([name = std::move(name), changed = std::move(changed)](
                  const std::string& which, const std::string&, const std::string& owner) {
            if (which == name)
                changed(owner);
        });
    driver->finishRegistration();
    return driver;
}

// An application id as a desktop tells it, as a desktop-file id: without ".desktop"; GNOME's
// ids for windows that belong to no application ("window:12") are no application.
std::string asDesktopId(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() &&
        id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    if (id.rfind("window:", 0) == 0)
        return {};
    return id;
}

}  // namespace

// ---- GNOME Shell ----

GnomeShellFrontApplication::GnomeShellFrontApplication(const std::optional<std::string>& sessionBus)
    : bus_(BusConnection::open(sessionBus)) {
    if (!bus_)
        return;
    try {
        extension_ = sdbus::createProxy(bus_->get(), kGnomeService, kGnomePath);
        extension_->uponSignal("PropertiesChanged")
            .onInterface("org.freedesktop.DBus.Properties")
            .call([this](const std::string& interface,
                         const std::map<std::string, sdbus::Variant>& changed,
                         const std::vector<std::string>& invalidated) {
                if (interface != kGnomeInterface)
                    return;
                if (const auto id = changed.find("ApplicationId"); id != changed.end()) {
                    report_.set(true, asDesktopId(id->second.get<std::string>()));
                } else if (std::find(invalidated.begin(), invalidated.end(), "ApplicationId") !=
                           invalidated.end()) {
                    if (auto owner = bus_->ownerOf(kGnomeService))
                        readFrom(*owner);
                }
            });
        extension_->finishRegistration();
        driver_ = watchOwner(*bus_, kGnomeService, [this](const std::string& owner) {
            if (owner.empty())
                report_.set(false, {});
            else
                readFrom(owner);
        });
    } catch (const sdbus::Error&) {
        return;
    }
    if (auto owner = bus_->ownerOf(kGnomeService))
        readFrom(*owner);
}

GnomeShellFrontApplication::~GnomeShellFrontApplication() {
    if (bus_)
        bus_->stopEventLoop();
    driver_.reset();
    extension_.reset();
}

void GnomeShellFrontApplication::readFrom(const std::string& owner) {
    try {
        auto extension = sdbus::createProxy(bus_->get(), owner, kGnomePath);
        sdbus::Variant value;
        extension->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(kBusCallTimeout)
            .withArguments(std::string(kGnomeInterface), std::string("ApplicationId"))
            .storeResultsTo(value);
        report_.set(true, asDesktopId(value.get<std::string>()));
    } catch (const sdbus::Error&) {
        report_.set(false, {});
    }
}

// ---- KWin ----

std::string KWinFrontApplication::scriptText(const std::string& uniqueName) {
    // The name is a bus name (":1.42"): letters, digits, '.', '_', '-' and ':' only, so it
    // cannot end the string it is put in.
    std::string safe;
    for (const char c : uniqueName) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-' ||
            c == ':')
            safe += c;
    }
    // KWin 5 names the active window a client, KWin 6 a window.
    return "// Tells Sentrel which application has the focus.\n"
           "function report(window) {\n"
           "    callDBus(\"" +
           safe + "\", \"" + kKWinReportPath + "\", \"" + kKWinReportInterface + "\", \"" +
           kKWinReportMethod +
           "\",\n"
           "             window && window.desktopFileName ? window.desktopFileName : \"\");\n"
           "}\n"
           "(workspace.windowActivated || workspace.clientActivated).connect(report);\n"
           "report(workspace.activeWindow !== undefined ? workspace.activeWindow\n"
           "                                            : workspace.activeClient);\n";
}

KWinFrontApplication::KWinFrontApplication(const std::optional<std::string>& sessionBus,
                                           std::filesystem::path scriptFolder)
    : bus_(BusConnection::open(sessionBus)),
      scriptFile_(std::move(scriptFolder) / "sentrel-kwin-front-application.js") {
    if (!bus_)
        return;
    try {
        receiver_ = sdbus::createObject(bus_->get(), kKWinReportPath);
        receiver_->registerMethod(kKWinReportMethod)
            .onInterface(kKWinReportInterface)
            .implementedAs([this](const std::string& desktopFileName) {
                const auto* message = receiver_->getCurrentlyProcessedMessage();
                const std::string sender = message ? message->getSender() : std::string();
                if (sender.empty() || sender != kwinOwner())
                    return;  // only KWin tells what has the focus
                report_.set(true, asDesktopId(desktopFileName));
            });
        receiver_->finishRegistration();
        driver_ = watchOwner(*bus_, kKWinService, [this](const std::string& owner) {
            {
                const std::lock_guard lock(mutex_);
                kwinOwner_ = owner;
            }
            report_.set(false, {});
            if (!owner.empty())
                loadScript();
        });
    } catch (const sdbus::Error&) {
        return;
    }
    if (auto owner = bus_->ownerOf(kKWinService)) {
        {
            const std::lock_guard lock(mutex_);
            kwinOwner_ = *owner;
        }
        loadScript();
    }
}

KWinFrontApplication::~KWinFrontApplication() {
    if (bus_) {
        const std::string owner = kwinOwner();
        if (!owner.empty()) {
            try {
                bool unloaded = false;
                sdbus::createProxy(bus_->get(), owner, "/Scripting")
                    ->callMethod("unloadScript")
                    .onInterface("org.kde.kwin.Scripting")
                    .withTimeout(kBusCallTimeout)
                    .withArguments(std::string(kKWinScriptName))
                    .storeResultsTo(unloaded);
            } catch (const sdbus::Error&) {
            }
        }
        bus_->stopEventLoop();
    }
    driver_.reset();
    receiver_.reset();
    std::error_code ignored;
    std::filesystem::remove(scriptFile_, ignored);
}

void KWinFrontApplication::loadScript() {
    {
        const auto previous = ::umask(077);
        std::ofstream(scriptFile_, std::ios::trunc) << scriptText(bus_->get().getUniqueName());
        ::umask(previous);
    }
    try {
        auto scripting = sdbus::createProxy(bus_->get(), kKWinService, "/Scripting");
        bool unloaded = false;
        // A script of an earlier Sentrel still reports to a connection that is gone.
        scripting->callMethod("unloadScript")
            .onInterface("org.kde.kwin.Scripting")
            .withTimeout(kBusCallTimeout)
            .withArguments(std::string(kKWinScriptName))
            .storeResultsTo(unloaded);
        std::int32_t id = -1;
        scripting->callMethod("loadScript")
            .onInterface("org.kde.kwin.Scripting")
            .withTimeout(kBusCallTimeout)
            .withArguments(scriptFile_.string(), std::string(kKWinScriptName))
            .storeResultsTo(id);
        if (id < 0)
            return;
        // Recent KWin serves the script at /Scripting/Script<id>, older releases at /<id>.
        for (const auto& path :
             {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
            try {
                sdbus::createProxy(bus_->get(), kKWinService, path)
                    ->callMethod("run")
                    .onInterface("org.kde.kwin.Script")
                    .withTimeout(kBusCallTimeout);
                return;
            } catch (const sdbus::Error&) {
            }
        }
    } catch (const sdbus::Error&) {
    }
}

std::string KWinFrontApplication::kwinOwner() const {
    const std::lock_guard lock(mutex_);
    return kwinOwner_;
}

}  // namespace sentrel::linux_platform
