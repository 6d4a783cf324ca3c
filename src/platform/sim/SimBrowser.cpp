#include "platform/sim/SimBrowser.hpp"
#include "core/ports/AutomationCodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sentrel::sim {

namespace {
constexpr std::size_t kSnapshotLimit = 16000;
const Seconds kTabLimit{2.0};
const Seconds kBulkLimit{3.0};
const Seconds kSearchBudget{4.0};
// The error number a page script gets where JavaScript from scripts is not allowed.
constexpr std::int32_t kJavaScriptRefused = 8;
// How long after a resume asked for it play() starts.
const Seconds kPlayStartDelay{0.25};

// A test named a window or tab that does not exist: a mistake in the test itself.
[[noreturn]] void misuse(const std::string& what) {
    std::fprintf(stderr, "SimBrowser: %s\n", what.c_str());
    std::abort();
}
}  // namespace

SimBrowser::SimBrowser(ScriptableDesktop& desktop, BrowserVocabulary::Kind kind)
    : ScriptableApp(
          desktop,
          std::string(kind == BrowserVocabulary::Kind::safari
                          ? BrowserVocabulary::safari().bundleID
                          : BrowserVocabulary::chrome().bundleID),
          std::string(kind == BrowserVocabulary::Kind::safari ? BrowserVocabulary::safari().app
                                                              : BrowserVocabulary::chrome().app)),
      kind_(kind) {}

TimePoint SimBrowser::now() const {
    return desktop().clock().now();
}

// Scripts

ScriptOutcome SimBrowser::answer(const AutomationIntent& intent, ScriptContext& context) {
    if (std::holds_alternative<TabIdentifyIntent>(intent))
        return identify();
    if (const auto* pause = std::get_if<TabPauseIntent>(&intent))
        return pauseTab(*pause, context);
    if (const auto* check = std::get_if<TabPauseCheckIntent>(&intent))
        return checkPause(*check, context);
    if (const auto* resume = std::get_if<TabResumeIntent>(&intent))
        return resumeTab(*resume, context);
    if (std::holds_alternative<TabJavaScriptCheckIntent>(intent))
        return checkJavaScript(context);
    return error(automationNotHandled);
}

// "String(1+1)" in the front window's active tab.
ScriptOutcome SimBrowser::checkJavaScript(ScriptContext& context) {
    if (windows_.empty() || windows_.front().tabs.empty())
        return error(automationInvalidIndex);
    const Window& front = windows_.front();
    const std::int64_t tabID = front.tabs[front.active].id;
    if (const auto code =
            runPageScript(tabID, Seconds{static_cast<double>(context.timeout())}, context))
        return error(*code);
    return text("2");
}

ScriptOutcome SimBrowser::identify() {
    if (windows_.empty() || windows_.front().tabs.empty())
        return error(automationInvalidIndex);
    const Window& front = windows_.front();
    return text(fmt::format("{}|{}", front.id, keyOf(front, front.active)));
}

ScriptOutcome SimBrowser::pauseTab(const TabPauseIntent& intent, ScriptContext& context) {
    std::int32_t failure = 0;
    const auto located = locate(intent.windowID, intent.tabKey, &failure);
    if (!located)
        return error(failure);
    const std::int64_t tabID = located->tab->id;
    if (const auto code =
            runPageScript(tabID, Seconds{static_cast<double>(context.timeout())}, context))
        return error(*code);
    Tab* tab = findTab(tabID);
    if (!tab)
        return error(automationNoSuchObject);
    if (!runPausePage(tab->page, intent.token))
        return text("");
    return text(fmt::format("{}|{}", intent.windowID, intent.tabKey));
}

ScriptOutcome SimBrowser::checkPause(const TabPauseCheckIntent& intent, ScriptContext& context) {
    std::int32_t failure = 0;
    const auto located = locate(intent.windowID, intent.tabKey, &failure);
    if (!located)
        return error(failure);
    const std::int64_t tabID = located->tab->id;
    if (const auto code =
            runPageScript(tabID, Seconds{static_cast<double>(context.timeout())}, context))
        return error(*code);
    Tab* tab = findTab(tabID);
    if (!tab)
        return error(automationNoSuchObject);
    settle(tab->page);
    return text(runPauseCheckPage(tab->page, intent.token) ? "true" : "false");
}

ScriptOutcome SimBrowser::resumeTab(const TabResumeIntent& intent, ScriptContext& context) {
    // The paused tab first; errors and other answers fall through to the search.
    if (intent.windowID && intent.tabKey) {
        const auto answer =
            runResume(*intent.windowID, *intent.tabKey, intent.token, kTabLimit, context);
        if (context.aborted())
            return error(*context.aborted());
        if (answer == "pending" || answer == "done")
            return text(*answer);
    }

    const TimePoint start = now();
    // The two bulk requests answer at once, but the script may still be aborted there.
    if (context.await(Seconds{0}, kBulkLimit)) {
        if (context.aborted())
            return error(*context.aborted());
        return text("error");
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> tabs;
    std::string snapshot;
    for (const Window& window : windows_) {
        for (std::size_t i = 0; i < window.tabs.size(); ++i) {
            tabs.emplace_back(window.id, keyOf(window, i));
            snapshot += fmt::format("{}:{}|", window.id, keyOf(window, i));
        }
    }
    std::int64_t offset = intent.startOffset;
    if (snapshot.size() > kSnapshotLimit)
        return text("error");
    if (snapshot != intent.storedOrder)
        offset = 0;

    std::int64_t count = 0;
    for (const auto& [windowID, key] : tabs) {
        ++count;
        if (count <= offset)
            continue;
        if (now() - start > kSearchBudget)
            return text(fmt::format("budget|{}|{}", count - 1, snapshot));
        const auto answer = runResume(windowID, key, intent.token, kTabLimit, context);
        if (context.aborted())
            return error(*context.aborted());
        if (answer == "pending" || answer == "done")
            return text(*answer);
    }
    return text("missing");
}

std::optional<std::string> SimBrowser::runResume(std::int64_t windowID, std::int64_t key,
                                                 const std::string& token, Seconds limit,
                                                 ScriptContext& context) {
    std::int32_t failure = 0;
    const auto located = locate(windowID, key, &failure);
    if (!located)
        return std::nullopt;
    const std::int64_t tabID = located->tab->id;
    resumeVisits_.push_back(tabID);
    if (runPageScript(tabID, limit, context))
        return std::nullopt;
    Tab* tab = findTab(tabID);
    if (!tab)
        return std::nullopt;
    return runResumePage(tab->page, token);
}

std::optional<std::int32_t> SimBrowser::runPageScript(std::int64_t tabID, Seconds limit,
                                                      ScriptContext& context) {
    Tab* tab = findTab(tabID);
    if (!tab)
        return automationNoSuchObject;
    if (!tab->javaScriptAllowed)
        return kJavaScriptRefused;
    return context.await(tab->latency, limit);
}

// Windows and tabs as scripts see them

std::optional<SimBrowser::Located> SimBrowser::locate(std::int64_t windowID, std::int64_t key,
                                                      std::int32_t* error) {
    for (Window& window : windows_) {
        if (window.id != windowID)
            continue;
        if (kind_ == BrowserVocabulary::Kind::safari) {
            if (key < 1 || key > static_cast<std::int64_t>(window.tabs.size())) {
                *error = automationInvalidIndex;
                return std::nullopt;
            }
            const auto index = static_cast<std::size_t>(key - 1);
            return Located{&window, &window.tabs[index], index};
        }
        for (std::size_t i = 0; i < window.tabs.size(); ++i) {
            if (window.tabs[i].id == key)
                return Located{&window, &window.tabs[i], i};
        }
        *error = automationNoSuchObject;
        return std::nullopt;
    }
    *error = automationNoSuchObject;
    return std::nullopt;
}

SimBrowser::Located SimBrowser::locateTab(std::int64_t tabID) const {
    for (Window& window : windows_) {
        for (std::size_t i = 0; i < window.tabs.size(); ++i) {
            if (window.tabs[i].id == tabID)
                return Located{&window, &window.tabs[i], i};
        }
    }
    misuse(fmt::format("no tab {} in {}", tabID, name()));
}

SimBrowser::Tab* SimBrowser::findTab(std::int64_t tabID) const {
    for (Window& window : windows_) {
        for (Tab& tab : window.tabs) {
            if (tab.id == tabID)
                return &tab;
        }
    }
    return nullptr;
}

std::int64_t SimBrowser::keyOf(const Window& window, std::size_t index) const {
    if (kind_ == BrowserVocabulary::Kind::safari)
        return static_cast<std::int64_t>(index) + 1;
    return window.tabs[index].id;
}

// Page behaviour of the system's page scripts

double SimBrowser::currentTime(const Element& element, TimePoint at) {
    if (element.paused)
        return element.time;
    return element.time + secondsBetween(element.since, at);
}

void SimBrowser::pauseElement(Element& element, TimePoint at) {
    element.time = currentTime(element, at);
    element.paused = true;
}

void SimBrowser::playElement(Element& element, TimePoint at) {
    element.time = currentTime(element, at);
    element.since = at;
    element.paused = false;
}

void SimBrowser::settle(Page& page) const {
    const TimePoint at = now();
    for (auto& [token, record] : page.records) {
        if (!record.pending || at < record.settleAt)
            continue;
        std::vector<Item> kept;
        for (Item& item : record.items) {
            if (!item.playRequested)
                continue;  // a newer pause had taken the page over: finished without playing
            Element& element = page.elements[item.element];
            // play() refused, or paused by someone before playback began (its promise is then
            // rejected too): the entry stays for the next call.
            if (element.media.playFails || element.paused) {
                kept.push_back(item);
                continue;
            }
            if (page.currentToken != token && element.media.src == item.src &&
                element.media.stream == item.stream)
                pauseElement(element, at);
        }
        for (Item& item : kept)
            item.playRequested = false;
        record.items = std::move(kept);
        record.pending = false;
    }
}

bool SimBrowser::runPausePage(Page& page, const std::string& token) const {
    settle(page);
    const TimePoint at = now();
    page.currentToken = token;
    Record record;
    record.url = page.url;
    for (std::size_t i = 0; i < page.elements.size(); ++i) {
        Element& element = page.elements[i];
        if (element.media.inFrame || !element.connected)
            continue;
        if (!element.paused && !element.media.ended) {
            pauseElement(element, at);
            record.items.push_back(Item{i, element.time, element.media.src, element.media.stream});
        }
    }
    const bool paused = !record.items.empty();
    page.records[token] = std::move(record);
    return paused;
}

bool SimBrowser::runPauseCheckPage(const Page& page, const std::string& token) {
    const auto record = page.records.find(token);
    return record != page.records.end() && !record->second.items.empty();
}

std::string SimBrowser::runResumePage(Page& page, const std::string& token) const {
    settle(page);
    const TimePoint at = now();
    const auto found = page.records.find(token);
    if (found == page.records.end() || found->second.url != page.url)
        return "missing";
    Record& record = found->second;
    if (record.pending)
        return "pending";
    std::erase_if(record.items, [&](const Item& item) {
        const Element& element = page.elements[item.element];
        return !(element.connected && element.paused && !element.media.ended &&
                 element.media.src == item.src && element.media.stream == item.stream &&
                 std::fabs(currentTime(element, at) - item.t) < 0.5);
    });
    if (record.items.empty()) {
        page.records.erase(found);
        return "done";
    }
    record.pending = true;
    record.settleAt = addSeconds(at, kPlayStartDelay.count());
    for (Item& item : record.items) {
        item.playRequested = page.currentToken == token;
        Element& element = page.elements[item.element];
        if (item.playRequested && !element.media.playFails)
            playElement(element, at);
    }
    return "pending";
}

// Controls for tests

void SimBrowser::openWindow(std::int64_t windowID) {
    auto lock = lockDesktop();
    windows_.insert(windows_.begin(), Window{windowID, {}, 0});
}

std::int64_t SimBrowser::openTab(std::int64_t windowID, std::string url,
                                 std::optional<std::int64_t> tabID) {
    auto lock = lockDesktop();
    for (Window& window : windows_) {
        if (window.id != windowID)
            continue;
        Tab tab;
        tab.id = tabID.value_or(nextTabID_);
        nextTabID_ = std::max(nextTabID_, tab.id + 1);
        tab.page.url = std::move(url);
        window.tabs.push_back(std::move(tab));
        window.active = window.tabs.size() - 1;
        return window.tabs.back().id;
    }
    misuse(fmt::format("no window {} in {}", windowID, name()));
}

void SimBrowser::activateTab(std::int64_t tabID) {
    auto lock = lockDesktop();
    const Located located = locateTab(tabID);
    located.window->active = located.index;
}

void SimBrowser::closeTab(std::int64_t tabID) {
    auto lock = lockDesktop();
    const Located located = locateTab(tabID);
    Window& window = *located.window;
    window.tabs.erase(window.tabs.begin() + static_cast<std::ptrdiff_t>(located.index));
    if (window.active >= window.tabs.size() && window.active > 0)
        --window.active;
}

void SimBrowser::closeWindow(std::int64_t windowID) {
    auto lock = lockDesktop();
    std::erase_if(windows_, [&](const Window& w) { return w.id == windowID; });
}

void SimBrowser::moveTab(std::int64_t tabID, std::size_t position) {
    auto lock = lockDesktop();
    const Located located = locateTab(tabID);
    Window& window = *located.window;
    Tab tab = std::move(window.tabs[located.index]);
    window.tabs.erase(window.tabs.begin() + static_cast<std::ptrdiff_t>(located.index));
    position = std::min(position, window.tabs.size());
    window.tabs.insert(window.tabs.begin() + static_cast<std::ptrdiff_t>(position), std::move(tab));
}

void SimBrowser::navigate(std::int64_t tabID, std::string url) {
    auto lock = lockDesktop();
    Tab& tab = *locateTab(tabID).tab;
    tab.page = Page{};
    tab.page.url = std::move(url);
}

void SimBrowser::changeAddressInPlace(std::int64_t tabID, std::string url) {
    auto lock = lockDesktop();
    locateTab(tabID).tab->page.url = std::move(url);
}

std::int64_t SimBrowser::tabKey(std::int64_t tabID) const {
    auto lock = lockDesktop();
    const Located located = locateTab(tabID);
    return keyOf(*located.window, located.index);
}

std::size_t SimBrowser::addMedia(std::int64_t tabID, SimMediaElement media) {
    auto lock = lockDesktop();
    Page& page = locateTab(tabID).tab->page;
    Element element;
    element.paused = !media.playing;
    element.time = media.time;
    element.since = now();
    element.media = std::move(media);
    page.elements.push_back(std::move(element));
    return page.elements.size() - 1;
}

SimBrowser::Element& SimBrowser::elementAt(std::int64_t tabID, std::size_t element) const {
    Page& page = locateTab(tabID).tab->page;
    settle(page);
    return page.elements.at(element);
}

void SimBrowser::userPlay(std::int64_t tabID, std::size_t element) {
    auto lock = lockDesktop();
    playElement(elementAt(tabID, element), now());
}

void SimBrowser::userPause(std::int64_t tabID, std::size_t element) {
    auto lock = lockDesktop();
    pauseElement(elementAt(tabID, element), now());
}

void SimBrowser::userSeek(std::int64_t tabID, std::size_t element, double time) {
    auto lock = lockDesktop();
    Element& target = elementAt(tabID, element);
    target.time = time;
    target.since = now();
}

void SimBrowser::userChangeSource(std::int64_t tabID, std::size_t element, std::string src) {
    auto lock = lockDesktop();
    elementAt(tabID, element).media.src = std::move(src);
}

void SimBrowser::removeMedia(std::int64_t tabID, std::size_t element) {
    auto lock = lockDesktop();
    elementAt(tabID, element).connected = false;
}

void SimBrowser::setEnded(std::int64_t tabID, std::size_t element) {
    auto lock = lockDesktop();
    Element& target = elementAt(tabID, element);
    pauseElement(target, now());
    target.media.ended = true;
}

void SimBrowser::setPlayFails(std::int64_t tabID, std::size_t element, bool fails) {
    auto lock = lockDesktop();
    elementAt(tabID, element).media.playFails = fails;
}

SimMediaState SimBrowser::media(std::int64_t tabID, std::size_t element) const {
    auto lock = lockDesktop();
    const Element& target = elementAt(tabID, element);
    return SimMediaState{target.paused, currentTime(target, now()), target.media.src,
                         target.media.ended, target.connected};
}

std::optional<std::string> SimBrowser::currentToken(std::int64_t tabID) const {
    auto lock = lockDesktop();
    return locateTab(tabID).tab->page.currentToken;
}

bool SimBrowser::holdsPauseRecord(std::int64_t tabID, const std::string& token) const {
    auto lock = lockDesktop();
    Page& page = locateTab(tabID).tab->page;
    settle(page);
    return page.records.contains(token);
}

void SimBrowser::setJavaScriptAllowed(std::int64_t tabID, bool allowed) {
    auto lock = lockDesktop();
    locateTab(tabID).tab->javaScriptAllowed = allowed;
}

void SimBrowser::setTabLatency(std::int64_t tabID, Seconds latency) {
    auto lock = lockDesktop();
    locateTab(tabID).tab->latency = latency;
}

std::vector<std::int64_t> SimBrowser::resumeVisits() const {
    auto lock = lockDesktop();
    return resumeVisits_;
}

}  // namespace sentrel::sim
