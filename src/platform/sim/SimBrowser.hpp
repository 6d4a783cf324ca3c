#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/BrowserScripts.hpp"
#include "platform/sim/ScriptableDesktop.hpp"

namespace sentrel::sim {

// A media element as a test puts it into a page.
struct SimMediaElement {
    std::string src;     // its current source address
    std::string stream;  // its media stream object; "" for none
    bool playing = false;
    double time = 0;  // playback time in seconds (at the moment it is added)
    bool ended = false;
    bool inFrame = false;    // inside an embedded frame, out of reach of the top document
    bool playFails = false;  // play() is refused (autoplay policy, a broken source)
};

// What a media element shows.
struct SimMediaState {
    bool paused = true;
    double time = 0;
    std::string src;
    bool ended = false;
    bool connected = true;
};

// Safari or Google Chrome: windows (by id, front first) with tabs (Safari names them by index
// in the window, Chrome by a stable id), each tab holding a page with an address, media
// elements and the page globals that the system's page scripts keep: `sentrelCurrentToken` and
// one record per pause, named by its token. The page scripts are answered by their behaviour:
// play() starts 0.25 s after a resume asked for it, so a resume succeeds in two calls.
class SimBrowser final : public ScriptableApp {
public:
    SimBrowser(ScriptableDesktop& desktop, BrowserVocabulary::Kind kind);

    ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& context) override;

    // Windows and tabs. A new window goes to the front; a new tab becomes its window's active
    // tab. Tabs are named in tests by their id (for Safari an inner id that scripts never see).
    void openWindow(std::int64_t windowID);
    std::int64_t openTab(std::int64_t windowID, std::string url,
                         std::optional<std::int64_t> tabID = std::nullopt);
    void activateTab(std::int64_t tabID);
    void closeTab(std::int64_t tabID);
    void closeWindow(std::int64_t windowID);
    // Moves a tab to `position` (from 0) within its window.
    void moveTab(std::int64_t tabID, std::size_t position);
    // A new document: the page's globals and media are gone.
    void navigate(std::int64_t tabID, std::string url);
    // The same document under another address (history navigation inside the page).
    void changeAddressInPlace(std::int64_t tabID, std::string url);
    // The key scripts use for the tab: Safari its index in its window, Chrome its id.
    std::int64_t tabKey(std::int64_t tabID) const;

    // Media. Elements are named by the index `addMedia` gives.
    std::size_t addMedia(std::int64_t tabID, SimMediaElement element);
    void userPlay(std::int64_t tabID, std::size_t element);
    void userPause(std::int64_t tabID, std::size_t element);
    void userSeek(std::int64_t tabID, std::size_t element, double time);
    void userChangeSource(std::int64_t tabID, std::size_t element, std::string src);
    void removeMedia(std::int64_t tabID, std::size_t element);
    void setEnded(std::int64_t tabID, std::size_t element);
    void setPlayFails(std::int64_t tabID, std::size_t element, bool fails);
    SimMediaState media(std::int64_t tabID, std::size_t element) const;

    // Page globals.
    std::optional<std::string> currentToken(std::int64_t tabID) const;
    bool holdsPauseRecord(std::int64_t tabID, const std::string& token) const;

    // Switches.
    void setJavaScriptAllowed(std::int64_t tabID, bool allowed);
    // How long a page script takes in the tab.
    void setTabLatency(std::int64_t tabID, Seconds latency);

    // Tabs in which a resume page script ran, in order.
    std::vector<std::int64_t> resumeVisits() const;

private:
    struct Element {
        SimMediaElement media;
        bool paused = true;
        double time = 0;  // at `since` while playing
        TimePoint since{};
        bool connected = true;
    };
    struct Item {
        std::size_t element = 0;
        double t = 0;
        std::string src;
        std::string stream;
        bool playRequested = false;
    };
    struct Record {
        std::string url;
        std::vector<Item> items;
        bool pending = false;
        TimePoint settleAt{};
    };
    struct Page {
        std::string url;
        std::vector<Element> elements;
        std::optional<std::string> currentToken;
        std::map<std::string, Record> records;
    };
    struct Tab {
        std::int64_t id = 0;
        Page page;
        bool javaScriptAllowed = true;
        Seconds latency{0};
    };
    struct Window {
        std::int64_t id = 0;
        std::vector<Tab> tabs;
        std::size_t active = 0;
    };
    struct Located {
        Window* window;
        Tab* tab;
        std::size_t index;
    };

    ScriptOutcome identify();
    ScriptOutcome pauseTab(const TabPauseIntent& intent, ScriptContext& context);
    ScriptOutcome checkPause(const TabPauseCheckIntent& intent, ScriptContext& context);
    ScriptOutcome resumeTab(const TabResumeIntent& intent, ScriptContext& context);
    ScriptOutcome checkJavaScript(ScriptContext& context);
    // Runs the resume page script of `token` in a tab; none when the tab is gone, refuses
    // JavaScript or does not answer within `limit`.
    std::optional<std::string> runResume(std::int64_t windowID, std::int64_t key,
                                         const std::string& token, Seconds limit,
                                         ScriptContext& context);
    // Waits for a page script in the tab to answer; the error when it does not.
    std::optional<std::int32_t> runPageScript(std::int64_t tabID, Seconds limit,
                                              ScriptContext& context);

    // A tab as scripts name it; the error number when there is none.
    std::optional<Located> locate(std::int64_t windowID, std::int64_t key, std::int32_t* error);
    Located locateTab(std::int64_t tabID) const;
    Tab* findTab(std::int64_t tabID) const;
    std::int64_t keyOf(const Window& window, std::size_t index) const;
    TimePoint now() const;

    static double currentTime(const Element& element, TimePoint now);
    static void pauseElement(Element& element, TimePoint now);
    static void playElement(Element& element, TimePoint now);
    // Lets the play requests of earlier resumes finish when their time has come.
    void settle(Page& page) const;
    bool runPausePage(Page& page, const std::string& token) const;
    static bool runPauseCheckPage(const Page& page, const std::string& token);
    std::string runResumePage(Page& page, const std::string& token) const;
    Element& elementAt(std::int64_t tabID, std::size_t element) const;

    BrowserVocabulary::Kind kind_;
    mutable std::vector<Window> windows_;  // front first; page scripts settle lazily
    std::int64_t nextTabID_ = 1;
    std::vector<std::int64_t> resumeVisits_;
};

}  // namespace sentrel::sim
