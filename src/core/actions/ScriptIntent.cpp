#include "core/actions/ScriptIntent.hpp"

#include <limits>
#include <type_traits>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/PlayerScripts.hpp"
#include "core/actions/ScriptText.hpp"

namespace sentrel {

namespace {

using Kind = BrowserVocabulary::Kind;

// The text between `open` (searched from `from`) and the next `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close, std::size_t from = 0) {
    const std::size_t start = text.find(open, from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = start + open.size();
    const std::size_t end = text.find(close, begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    return text.substr(begin, end - begin);
}

// The body of the string literal whose opening quote ends `open`, up to the first quote that
// has no backslash in front; unescaped.
std::optional<std::string> literalAfter(std::string_view text, std::string_view open) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = start + open.size();
    for (std::size_t i = begin; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"')
            return unescapeScriptText(text.substr(begin, i - begin));
    }
    return std::nullopt;
}

struct TabAddress {
    std::int64_t windowID;
    std::int64_t tabKey;
};

// "<tab reference> of window id <w>" at the start of `text`, up to the end of the line or a
// following space-separated word.
std::optional<TabAddress> readTabAddress(const BrowserVocabulary& browser, std::string_view text) {
    const std::string_view prefix = browser.kind == Kind::safari ? "tab " : "tab id ";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    const std::size_t of = text.find(" of window id ");
    if (of == std::string_view::npos)
        return std::nullopt;
    const auto tabKey = readWholeNumber(text.substr(0, of));
    text.remove_prefix(of + std::string_view(" of window id ").size());
    const std::size_t end = text.find_first_of(" \n");
    const auto windowID = readWholeNumber(text.substr(0, end));
    if (!tabKey || !windowID)
        return std::nullopt;
    return TabAddress{*windowID, *tabKey};
}

std::optional<std::string> tokenAfter(std::string_view text, std::string_view open) {
    const auto token = between(text, open, "'");
    if (!token)
        return std::nullopt;
    return std::string(*token);
}

std::optional<ScriptIntent> decodePlayer(std::string_view script, const std::string& app) {
    if (script == playerStateScript(app))
        return PlayerStateIntent{app};
    if (script == playerPauseScript(app))
        return PlayerPauseIntent{app};
    const auto trackID = literalAfter(script, "    if (id of current track as text) is not \"");
    const auto positionText = between(script, "set drift to (player position) - ", "\n");
    if (!trackID || !positionText)
        return std::nullopt;
    const auto position = readDouble(*positionText);
    if (!position)
        return std::nullopt;
    if (script != playerGuardedResumeScript(app, *trackID, *position))
        return std::nullopt;
    return PlayerGuardedPlayIntent{app, *trackID, *position};
}

std::optional<ScriptIntent> decodeBrowser(std::string_view script,
                                          const BrowserVocabulary& browser) {
    if (script == browserIdentificationScript(browser))
        return TabIdentifyIntent{browser.kind};
    const std::string_view readiness = browser.kind == Kind::safari
                                           ? ActionScripts::safariReadinessCheck
                                           : ActionScripts::chromeReadinessCheck;
    if (script == readiness)
        return TabJavaScriptCheckIntent{browser.kind};

    const std::string tellTo = "tell application \"" + std::string(browser.app) + "\" to ";
    if (script.starts_with(tellTo)) {
        const auto token = between(script, "String(Boolean(window.", "&&");
        const std::string_view tab = browser.kind == Kind::safari ? "\" in " : "execute ";
        const std::size_t at = script.find(tab);
        if (!token || at == std::string_view::npos)
            return std::nullopt;
        const auto address = readTabAddress(browser, script.substr(at + tab.size()));
        if (!address)
            return std::nullopt;
        const std::string t(*token);
        if (script != browserVerificationScript(browser, t, address->windowID, address->tabKey))
            return std::nullopt;
        return TabPauseCheckIntent{browser.kind, t, address->windowID, address->tabKey};
    }

    if (const auto token = tokenAfter(script, "window.sentrelCurrentToken='")) {
        const auto tab = between(script, "\n    set t to ", "\n");
        const auto address = tab ? readTabAddress(browser, *tab) : std::nullopt;
        if (!address)
            return std::nullopt;
        if (script !=
            browserTargetedPauseScript(browser, *token, address->windowID, address->tabKey))
            return std::nullopt;
        return TabPauseIntent{browser.kind, *token, address->windowID, address->tabKey};
    }

    if (const auto token = tokenAfter(script, "(function(){var k='")) {
        TabResumeIntent intent{browser.kind, *token, std::nullopt, std::nullopt, 0, ""};
        const std::string head = "tell application \"" + std::string(browser.app) + "\"\n    ";
        if (script.starts_with(head + "try\n")) {
            const auto tab = between(script, "        set t to ", "\n");
            const auto address = tab ? readTabAddress(browser, *tab) : std::nullopt;
            if (!address)
                return std::nullopt;
            intent.windowID = address->windowID;
            intent.tabKey = address->tabKey;
        }
        const auto offset = between(script, "\n    set startOffset to ", "\n");
        const auto storedOrder = literalAfter(script, "\n    set storedOrder to \"");
        const auto startOffset = offset ? readWholeNumber(*offset) : std::nullopt;
        if (!startOffset || !storedOrder)
            return std::nullopt;
        intent.startOffset = *startOffset;
        intent.storedOrder = *storedOrder;
        // A stored order that is empty and one that is missing are written alike.
        const std::optional<std::string> tabOrder = intent.storedOrder;
        if (script != browserResumeScript(browser, intent.token, intent.windowID, intent.tabKey,
                                          intent.startOffset, tabOrder))
            return std::nullopt;
        return intent;
    }
    return std::nullopt;
}

std::optional<ScriptIntent> decodeShortcuts(std::string_view script) {
    const std::string name(ActionScripts::lockShortcutName);
    if (script == ActionScripts::lockShortcut)
        return ShortcutRunIntent{name, std::nullopt};
    if (script == ActionScripts::lockShortcutCheck)
        return ShortcutExistsIntent{name};
    return std::nullopt;
}

std::optional<ScriptIntent> decodeSystemEvents(std::string_view script) {
    if (script == ActionScripts::keyboardLock)
        return LockKeystrokeIntent{};
    return std::nullopt;
}

// The departure Shortcut: a user's Shortcut by name, inside a time-out block of its own.
std::optional<ScriptIntent> decodeDepartureShortcut(std::string_view script) {
    const auto inner = unwrapTimeoutBlock(script);
    if (!inner)
        return std::nullopt;
    const auto name =
        literalAfter(inner->body, "    tell application \"Shortcuts Events\" to run shortcut \"");
    if (!name || script != ActionScripts::departureShortcut(*name))
        return std::nullopt;
    return ShortcutRunIntent{*name, inner->seconds};
}

}  // namespace

std::optional<TimeoutBlock> unwrapTimeoutBlock(std::string_view wrapped) {
    constexpr std::string_view head = "with timeout of ";
    constexpr std::string_view tail = "\nend timeout";
    if (!wrapped.starts_with(head) || !wrapped.ends_with(tail))
        return std::nullopt;
    const std::size_t unit = wrapped.find(" seconds\n");
    if (unit == std::string_view::npos)
        return std::nullopt;
    const auto seconds = readWholeNumber(wrapped.substr(head.size(), unit - head.size()));
    if (!seconds || *seconds < std::numeric_limits<int>::min() ||
        *seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    const std::size_t bodyStart = unit + std::string_view(" seconds\n").size();
    if (bodyStart + tail.size() > wrapped.size())
        return std::nullopt;
    return TimeoutBlock{
        static_cast<int>(*seconds),
        std::string(wrapped.substr(bodyStart, wrapped.size() - tail.size() - bodyStart))};
}

std::optional<ScriptIntent> decodeScript(std::string_view script) {
    if (script.starts_with("with timeout of "))
        return decodeDepartureShortcut(script);
    const auto app = between(script, "tell application \"", "\"");
    if (!app || !script.starts_with("tell application \""))
        return std::nullopt;
    const std::string name(*app);
    if (name == "Music" || name == "Spotify")
        return decodePlayer(script, name);
    if (name == BrowserVocabulary::safari().app)
        return decodeBrowser(script, BrowserVocabulary::safari());
    if (name == BrowserVocabulary::chrome().app)
        return decodeBrowser(script, BrowserVocabulary::chrome());
    if (name == "Shortcuts Events")
        return decodeShortcuts(script);
    if (name == "System Events")
        return decodeSystemEvents(script);
    return std::nullopt;
}

std::string intentApplication(const ScriptIntent& intent) {
    return std::visit(
        [](const auto& decoded) -> std::string {
            using Decoded = std::decay_t<decltype(decoded)>;
            if constexpr (requires { decoded.app; }) {
                return decoded.app;
            } else if constexpr (std::is_same_v<Decoded, ShortcutRunIntent> ||
                                 std::is_same_v<Decoded, ShortcutExistsIntent>) {
                return "Shortcuts Events";
            } else if constexpr (std::is_same_v<Decoded, LockKeystrokeIntent>) {
                return "System Events";
            } else {
                const auto& browser = decoded.browser == Kind::safari ? BrowserVocabulary::safari()
                                                                      : BrowserVocabulary::chrome();
                return std::string(browser.app);
            }
        },
        intent);
}

}  // namespace sentrel
