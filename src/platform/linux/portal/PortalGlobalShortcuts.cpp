#include "platform/linux/portal/PortalGlobalShortcuts.hpp"

#include <gio/gio.h>

#include <cctype>
#include <vector>

#include "core/settings/DefaultsReads.hpp"
#include "platform/linux/dbus/Variants.hpp"
#include "platform/linux/portal/PortalRequest.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// Binding may wait for the user to confirm the shortcut.
constexpr std::chrono::seconds kBindLimit{120};
// At login the bus may still have to start the portal.
constexpr std::chrono::seconds kPortalStartTimeout{3};
constexpr std::string_view kDescription = "Switch presence detection on or off";

std::string defaultsKey(std::string_view name) {
    return "Shortcut " + std::string(name);
}

}  // namespace

std::optional<std::string> portalTrigger(std::string_view combination) {
    if (combination.empty())
        return std::nullopt;
    std::string trigger;
    std::size_t start = 0;
    while (start <= combination.size()) {
        auto end = combination.find('+', start);
        // A '+' key at the end ("Ctrl++") is the key itself.
        if (end == start && start + 1 == combination.size())
            end = std::string_view::npos;
        const std::string part(combination.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        std::string upper;
        for (const char c : part)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!trigger.empty())
            trigger += '+';
        if (end == std::string_view::npos) {
            // The key: a letter as its lower-case keysym name, any other key as it is named.
            trigger += part.size() == 1 ? std::string(1, static_cast<char>(std::tolower(
                                                             static_cast<unsigned char>(part[0]))))
                                        : part;
            break;
        }
        trigger += upper == "META" ? std::string("LOGO") : upper;
        start = end + 1;
    }
    return trigger;
}

bool PortalGlobalShortcuts::available(const std::optional<std::string>& sessionBus) {
    auto bus = BusConnection::open(sessionBus);
    if (!bus)
        return false;
    try {
        bus->call(BusCall{kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kInterface, "version"), "(v)",
                          kPortalStartTimeout});
        return true;
    } catch (const BusError&) {
        return false;
    }
}

PortalGlobalShortcuts::PortalGlobalShortcuts(const std::optional<std::string>& sessionBus,
                                             KeyValueStore& defaults,
                                             std::shared_ptr<Executor> main)
    : defaults_(defaults),
      main_(std::move(main)),
      bus_(BusConnection::open(sessionBus)),
      actions_(std::make_shared<std::map<std::string, std::function<void()>, std::less<>>>()) {
    if (!bus_)
        return;
    portal_ = bus_->subscribe(
        SignalMatch{kPortalService, kInterface, "Deactivated", kPortalPath, {}},
        [this](const BusSignal& signal) {
            if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(osta{sv})")))
                return;
            const auto session = variants::stringOf(variants::child(signal.parameters, 0).get());
            const auto id = variants::stringOf(variants::child(signal.parameters, 1).get());
            {
                const std::lock_guard lock(mutex_);
                if (session_.empty() || session != session_)
                    return;
            }
            main_->post([actions = actions_, id = id.value_or("")] {
                const auto action = actions->find(id);
                if (action != actions->end() && action->second)
                    action->second();
            });
        });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // A request still waiting for the portal's answer ends now, so the worker's thread does
    // not keep the destruction waiting for the whole limit.
    closing_ = true;
    worker_.stop();
    if (bus_)
        bus_->stopEventLoop();
    portal_.reset();
}

std::optional<std::string> PortalGlobalShortcuts::combination(std::string_view name) const {
    auto text = stringRead(defaults_, defaultsKey(name));
    if (text && text->empty())
        return std::nullopt;
    return text;
}

ShortcutGrab PortalGlobalShortcuts::setCombination(std::string_view name,
                                                   std::optional<std::string> value) {
    if (value && !value->empty())
        defaults_.set(defaultsKey(name), *value);
    else
        defaults_.remove(defaultsKey(name));
    // The desktop binds the shortcut (it may ask the user, or choose another trigger); without
    // the portal nothing can.
    const ShortcutGrab outcome = portal_ ? ShortcutGrab::active : ShortcutGrab::unavailable;
    if (actions_->count(name) == 0)
        return outcome;
    {
        const std::lock_guard lock(mutex_);
        bound_[std::string(name)] = value ? portalTrigger(*value) : std::nullopt;
    }
    worker_.post([this] { bind(); });
    return outcome;
}

void PortalGlobalShortcuts::onKeyUp(std::string_view name, std::function<void()> action) {
    (*actions_)[std::string(name)] = std::move(action);
    const auto value = combination(name);
    {
        const std::lock_guard lock(mutex_);
        bound_[std::string(name)] = value ? portalTrigger(*value) : std::nullopt;
    }
    worker_.post([this] { bind(); });
}

std::string PortalGlobalShortcuts::sessionHandle() const {
    const std::lock_guard lock(mutex_);
    return session_;
}

bool PortalGlobalShortcuts::ensureSession() {
    {
        const std::lock_guard lock(mutex_);
        if (!session_.empty())
            return true;
    }
    if (!portal_)
        return false;
    const auto answer =
        callPortalRequest(*bus_, kInterface, "CreateSession", {},
                          {{"session_handle_token", VariantRef(g_variant_new_string("sentrel"))}},
                          std::chrono::duration_cast<std::chrono::milliseconds>(kBindLimit),
                          [this] { return closing_.load(); });
    const auto* response = std::get_if<PortalResponse>(&answer);
    if (!response || response->code != 0)
        return false;
    const auto handle = variants::lookup(response->results.get(), "session_handle");
    // An object path; some portals send it as a string.
    const auto path = variants::stringOf(handle.get());
    if (!path)
        return false;
    const std::lock_guard lock(mutex_);
    session_ = *path;
    return !session_.empty();
}

void PortalGlobalShortcuts::bind() {
    if (!ensureSession())
        return;
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    std::string session;
    {
        const std::lock_guard lock(mutex_);
        session = session_;
        const std::string description(kDescription);
        for (const auto& [name, trigger] : bound_) {
            GVariantBuilder details;
            g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&details, "{sv}", "description",
                                  g_variant_new_string(description.c_str()));
            if (trigger)
                g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                                      g_variant_new_string(trigger->c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", name.c_str(), &details);
        }
    }
    // Leading arguments: the session, the shortcuts and no parent window.
    callPortalRequest(
        *bus_, kInterface, "BindShortcuts",
        {VariantRef(g_variant_new_object_path(session.c_str())),
         VariantRef(g_variant_builder_end(&shortcuts)), VariantRef(g_variant_new_string(""))},
        {}, std::chrono::duration_cast<std::chrono::milliseconds>(kBindLimit),
        [this] { return closing_.load(); });
}

}  // namespace sentrel::linux_platform
