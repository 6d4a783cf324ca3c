#include "platform/linux/wayland/FrontApplicationSources.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>
#include <vector>

#include "platform/linux/dbus/Variants.hpp"

namespace sentrel::linux_platform {
namespace {

// Calls `changed` on the bus thread with the new owner of `name` ("" when it went away).
BusHandle watchOwner(BusConnection& bus, const std::string& name,
                     std::function<void(const std::string&)> changed) {
    return bus.subscribe(SignalMatch{"org.freedesktop.DBus", "org.freedesktop.DBus",
                                     "NameOwnerChanged", "/org/freedesktop/DBus", name},
                         [name, changed = std::move(changed)](const BusSignal& signal) {
                             if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(sss)")))
                                 return;
                             const gchar* which = nullptr;
                             const gchar* owner = nullptr;
                             g_variant_get(signal.parameters, "(&s&s&s)", &which, nullptr, &owner);
                             if (which == name)
                                 changed(owner);
                         });
}

// The introspection of the object KWin's script calls.
std::string reportInterfaceXml() {
    return std::string("<node><interface name='") + kKWinReportInterface + "'><method name='" +
           kKWinReportMethod + "'><arg type='s' direction='in'/></method></interface></node>";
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
    extension_ = bus_->subscribe(
        SignalMatch{
            kGnomeService, "org.freedesktop.DBus.Properties", "PropertiesChanged", kGnomePath, {}},
        [this](const BusSignal& signal) {
            if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(sa{sv}as)")))
                return;
            if (variants::stringOf(variants::child(signal.parameters, 0).get()) != kGnomeInterface)
                return;
            const auto changed = variants::child(signal.parameters, 1);
            const auto invalidated =
                variants::stringsOf(variants::child(signal.parameters, 2).get())
                    .value_or(std::vector<std::string>{});
            if (const auto id = variants::lookup(changed.get(), "ApplicationId")) {
                if (const auto text = variants::plainStringOf(id.get()))
                    report_.set(true, asDesktopId(*text));
            } else if (std::find(invalidated.begin(), invalidated.end(), "ApplicationId") !=
                       invalidated.end()) {
                if (auto owner = bus_->ownerOf(kGnomeService))
                    readFrom(*owner);
            }
        });
    driver_ = watchOwner(*bus_, kGnomeService, [this](const std::string& owner) {
        if (owner.empty())
            report_.set(false, {});
        else
            readFrom(owner);
    });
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
        const auto reply =
            bus_->call(BusCall{owner, kGnomePath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kGnomeInterface, "ApplicationId"), "(v)"});
        const auto id =
            variants::plainStringOf(variants::unboxed(variants::child(reply.get(), 0)).get());
        if (!id)
            throw BusError("org.freedesktop.DBus.Error.InvalidSignature", "ApplicationId");
        report_.set(true, asDesktopId(*id));
    } catch (const BusError&) {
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
    receiver_ = bus_->serve(kKWinReportPath, reportInterfaceXml(), [this](BusMethodCall& call) {
        if (call.method() != kKWinReportMethod ||
            !g_variant_is_of_type(call.parameters(), G_VARIANT_TYPE("(s)")))
            return;
        if (call.sender().empty() || call.sender() != kwinOwner())
            return;  // only KWin tells what has the focus
        const gchar* desktopFileName = nullptr;
        g_variant_get(call.parameters(), "(&s)", &desktopFileName);
        report_.set(true, asDesktopId(desktopFileName));
    });
    if (!receiver_)
        return;
    driver_ = watchOwner(*bus_, kKWinService, [this](const std::string& owner) {
        {
            const std::lock_guard lock(mutex_);
            kwinOwner_ = owner;
        }
        report_.set(false, {});
        if (!owner.empty())
            loadScript();
    });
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
                bus_->call(BusCall{owner, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                   g_variant_new("(s)", kKWinScriptName), "(b)"});
            } catch (const BusError&) {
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
        std::ofstream(scriptFile_, std::ios::trunc) << scriptText(bus_->uniqueName());
        ::umask(previous);
    }
    try {
        // A script of an earlier Sentrel still reports to a connection that is gone.
        bus_->call(BusCall{kKWinService, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                           g_variant_new("(s)", kKWinScriptName), "(b)"});
        const auto loaded =
            bus_->call(BusCall{kKWinService, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                               g_variant_new("(ss)", scriptFile_.c_str(), kKWinScriptName), "(i)"});
        gint32 id = -1;
        g_variant_get(loaded.get(), "(i)", &id);
        if (id < 0)
            return;
        // Recent KWin serves the script at /Scripting/Script<id>, older releases at /<id>.
        for (const auto& path :
             {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
            try {
                bus_->call(BusCall{kKWinService, path, "org.kde.kwin.Script", "run"});
                return;
            } catch (const BusError&) {
            }
        }
    } catch (const BusError&) {
    }
}

std::string KWinFrontApplication::kwinOwner() const {
    const std::lock_guard lock(mutex_);
    return kwinOwner_;
}

}  // namespace sentrel::linux_platform
