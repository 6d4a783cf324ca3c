#include "platform/linux/portal/PortalGlobalShortcuts.hpp"

#include <cctype>
#include <vector>

#include "core/settings/DefaultsReads.hpp"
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

using Shortcut = sdbus::Struct<std::string, std::map<std::string, sdbus::Variant>>;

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
        sdbus::Variant version;
        sdbus::createProxy(bus->get(), kPortalService, kPortalPath)
            ->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(kPortalStartTimeout)
            .withArguments(std::string(kInterface), std::string("version"))
            .storeResultsTo(version);
        return true;
    } catch (const sdbus::Error&) {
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
    try {
        portal_ = sdbus::createProxy(bus_->get(), kPortalService, kPortalPath);
        portal_->uponSignal("Deactivated")
            .onInterface(kInterface)
            .call([this](const sdbus::ObjectPath& session, const std::string& id, std::uint64_t,
                         const std::map<std::string, sdbus::Variant>&) {
                {
                    const std::lock_guard lock(mutex_);
                    if (session_.empty() || session != session_)
                        return;
                }
                main_->post([actions = actions_, id] {
                    const auto action = actions->find(id);
                    if (action != actions->end() && action->second)
                        action->second();
                });
            });
        portal_->finishRegistration();
    } catch (const sdbus::Error&) {
        portal_.reset();
    }
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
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
    std::map<std::string, sdbus::Variant> options;
    options["session_handle_token"] = sdbus::Variant(std::string("sentrel"));
    const auto answer =
        callPortalRequest(bus_->get(), kInterface, "CreateSession", {}, std::move(options),
                          std::chrono::duration_cast<std::chrono::milliseconds>(kBindLimit));
    const auto* response = std::get_if<PortalResponse>(&answer);
    if (!response || response->code != 0)
        return false;
    const auto handle = response->results.find("session_handle");
    if (handle == response->results.end())
        return false;
    std::string path;
    try {
        path = handle->second.containsValueOfType<sdbus::ObjectPath>()
                   ? std::string(handle->second.get<sdbus::ObjectPath>())
                   : handle->second.get<std::string>();
    } catch (const sdbus::Error&) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    session_ = path;
    return !session_.empty();
}

void PortalGlobalShortcuts::bind() {
    if (!ensureSession())
        return;
    std::vector<Shortcut> shortcuts;
    std::string session;
    {
        const std::lock_guard lock(mutex_);
        session = session_;
        for (const auto& [name, trigger] : bound_) {
            std::map<std::string, sdbus::Variant> details;
            details["description"] = sdbus::Variant(std::string(kDescription));
            if (trigger)
                details["preferred_trigger"] = sdbus::Variant(*trigger);
            shortcuts.emplace_back(name, std::move(details));
        }
    }
    callPortalRequest(
        bus_->get(), kInterface, "BindShortcuts",
        [&](sdbus::MethodCall& call) {
            call << sdbus::ObjectPath(session) << shortcuts << std::string();
        },
        {}, std::chrono::duration_cast<std::chrono::milliseconds>(kBindLimit));
}

}  // namespace sentrel::linux_platform
