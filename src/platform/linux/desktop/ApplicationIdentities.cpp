/*
 * Maps Linux windows and media players to the identities the action scripts use. kKnown ties
 * lower-case window, desktop-entry and process names to four roles: the system browser (Firefox
 * here), Chrome for any Chromium-based browser, Spotify and Music. applicationIdentity prefers a
 * role and otherwise falls back to the desktop id or a raw window name. playerBelongsTo matches an
 * MPRIS player against such an identity. desktopIdsForIdentity lists the entries that can launch
 * one.
 */
#include "platform/linux/desktop/ApplicationIdentities.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/actions/ActionScripts.hpp"
#include "core/runtime/AsciiText.hpp"

namespace sentrel::linux_platform {
namespace {

// The system's own browser role is Firefox here; the Chrome role takes every Chromium-based
// browser.
constexpr std::string_view kSystemBrowser = ActionScripts::safariBundleID;
constexpr std::string_view kChrome = ActionScripts::chromeBundleID;
constexpr std::string_view kSpotify = ActionScripts::spotifyBundleID;
constexpr std::string_view kMusic = ActionScripts::musicBundleID;

struct KnownApplication {
    // Compared with asciiLowerCase output, so an entry with an upper-case letter would never
    // match.
    const char* name;  // lower case
    std::string_view identity;
};

// Names a window or desktop entry of each known application may carry.
constexpr std::array<KnownApplication, 25> kKnown = {{
    {"firefox", kSystemBrowser},
    {"firefox-esr", kSystemBrowser},
    {"org.mozilla.firefox", kSystemBrowser},
    {"brave-browser", kChrome},
    {"com.brave.browser", kChrome},
    {"vivaldi-stable", kChrome},
    {"vivaldi", kChrome},
    {"microsoft-edge", kChrome},
    {"microsoft-edge-stable", kChrome},
    {"com.microsoft.edge", kChrome},
    {"opera", kChrome},
    {"org.chromium.chromium", kChrome},
    {"chromium-freeworld", kChrome},
    {"google-chrome", kChrome},
    {"google-chrome-stable", kChrome},
    {"google-chrome-beta", kChrome},
    {"google-chrome-unstable", kChrome},
    {"com.google.chrome", kChrome},
    {"chromium", kChrome},
    {"chromium-browser", kChrome},
    {"spotify", kSpotify},
    {"com.spotify.client", kSpotify},
    {"rhythmbox", kMusic},
    {"org.gnome.rhythmbox3", kMusic},
    {"rhythmbox3", kMusic},
}};

struct Launchers {
    std::string_view identity;
    // Unlike kKnown, these keep the entries' real case, for example com.google.Chrome. The table
    // is a function-local static because the vectors cannot be constexpr, and it is built on first
    // use.
    std::vector<std::string> desktopIds;
};

// The desktop entries that open each known identity, most usual first.
const std::array<Launchers, 4>& launchers() {
    static const std::array<Launchers, 4> table = {{
        {kSystemBrowser, {"firefox-esr", "firefox", "org.mozilla.firefox"}},
        {kChrome,
         {"google-chrome", "com.google.Chrome", "chromium", "chromium-browser",
          "org.chromium.Chromium"}},
        {kSpotify, {"spotify", "com.spotify.Client"}},
        {kMusic, {"org.gnome.Rhythmbox3", "rhythmbox"}},
    }};
    return table;
}

// Chromium names its instance after the profile folder: "chromium (/home/ann/.config/x)".
std::string_view withoutProfile(std::string_view instance) {
    // For example, "chromium (x)" gives "chromium"; an instance without " (" comes back unchanged.
    const auto open = instance.find(" (");
    return open == std::string_view::npos ? instance : instance.substr(0, open);
}

}  // namespace

std::string knownIdentity(std::string_view name) {
    // The match is exact but ignores case: "Firefox" becomes "firefox" and maps to the system
    // browser role. Unknown names give an empty string.
    const std::string lower = asciiLowerCase(name);
    for (const auto& known : kKnown) {
        if (lower == known.name)
            return std::string(known.identity);
    }
    return {};
}

std::string applicationIdentity(const WindowFacts& window, DesktopEntryIndex& index) {
    const std::string_view instance = withoutProfile(window.instance);
    const auto desktopId = index.idForWindowClass(instance, window.windowClass);
    // Tried in this order, and the first name kKnown knows wins. A window classed "Brave-browser"
    // whose desktop id is unknown still gets the Chrome role.
    for (const std::string_view name :
         {desktopId ? std::string_view(*desktopId) : std::string_view{}, instance,
          std::string_view(window.windowClass), std::string_view(window.processName)}) {
        if (!name.empty()) {
            if (auto identity = knownIdentity(name); !identity.empty())
                return identity;
        }
    }
    // For an unknown application, the desktop id itself becomes the identity. Failing that, the
    // raw window class comes before the instance, with its case kept.
    if (desktopId)
        return *desktopId;
    for (const std::string_view name :
         {std::string_view(window.windowClass), instance, std::string_view(window.processName)}) {
        if (!name.empty())
            return std::string(name);
    }
    return {};
}

bool playerBelongsTo(std::string_view identity, const PlayerFacts& player) {
    if (identity.empty())
        return false;
    constexpr std::string_view kPrefix = "org.mpris.MediaPlayer2.";
    std::string_view label;
    // "org.mpris.MediaPlayer2.spotify.instance5" gives the label "spotify". When no dot follows,
    // substr with npos keeps the whole rest.
    if (std::string_view bus = player.busName; bus.starts_with(kPrefix)) {
        bus.remove_prefix(kPrefix.size());
        label = bus.substr(0, bus.find('.'));
    }
    std::string_view entry = player.desktopEntry;
    // "rhythmbox.desktop" becomes "rhythmbox".
    if (entry.ends_with(".desktop"))
        entry.remove_suffix(std::string_view(".desktop").size());

    // For one of the four roles, a player matches only through kKnown, never by comparing raw
    // names.
    const bool known =
        std::any_of(launchers().begin(), launchers().end(),
                    [identity](const Launchers& each) { return identity == each.identity; });
    const std::string wanted = asciiLowerCase(identity);
    const std::size_t lastDot = wanted.rfind('.');
    // "org.example.player" gives "player". An identity without a dot has no last part, so only the
    // whole name can match.
    const std::string lastPart =
        lastDot == std::string::npos ? std::string() : wanted.substr(lastDot + 1);
    for (const std::string_view name : {label, entry, std::string_view(player.processName)}) {
        if (name.empty())
            continue;
        if (known) {
            if (knownIdentity(name) == identity)
                return true;
            continue;
        }
        // A name the table gives to one of the system's own roles is never another player.
        if (!knownIdentity(name).empty())
            continue;
        const std::string lower = asciiLowerCase(name);
        // Both sides are lower case here, so a label "Player" matches the identity
        // "org.example.Player".
        if (lower == wanted || (!lastPart.empty() && lower == lastPart))
            return true;
    }
    return false;
}

std::vector<std::string> desktopIdsForIdentity(std::string_view identity) {
    for (const auto& launcher : launchers()) {
        if (identity == launcher.identity)
            return launcher.desktopIds;
    }
    // An identity outside the table is tried as its own desktop id.
    return {std::string(identity)};
}

}  // namespace sentrel::linux_platform
