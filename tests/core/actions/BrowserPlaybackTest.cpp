/*
 * Tests how the watch controller pauses and resumes media in a simulated Safari or Chrome window
 * by sending scripts. Each test builds a Scene through the fixture, calls pause() and checks the
 * returned status, the controller's browserPause() record, the scripts sent and the simulated
 * media. Then it advances the fake scheduler and calls resume() until the page reports done, still
 * pending or failed. The fixture's apps, desktop, controller, scheduler, runner and uuids are
 * shared by every case. desktop.clearRecords() marks where each phase starts, so later scripts()
 * checks only see the scripts sent after it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "WatchWorld.hpp"
#include "core/actions/BrowserScripts.hpp"

namespace sentrel::watchtest {
namespace {

// clang-format off
const std::string kPending = "Browser resume is pending or blocked by the page. Retrying briefly; resume manually if needed.";
// Status texts that pause() and resume() return; a std::nullopt reply means no message, which the
// resume tests read as done.
const std::string kUnfinished = "Browser resume has not finished. Retrying briefly; resume manually if it stays paused.";
const std::string kTabGone = "Original tab changed or closed. Nothing resumed.";
const std::string kNotControlled = "Could not control the original browser tab. Check Automation and browser JavaScript permissions; the pause record is kept for retry.";
const std::string kNotIdentified = "Could not identify the front browser tab. Playback left unchanged.";
const std::string kNoMedia = "No playing media found in the front tab. Embedded frames and background tabs are not controlled.";
const std::string kNotConfirmed = "Browser pause was not confirmed. Check Automation and browser JavaScript permissions.";
// clang-format on

sim::SimMediaElement element(std::string src, bool playing, double time = 0, bool inFrame = false) {
    // Builds one simulated media element; inFrame puts it inside an embedded frame, which the
    // front-tab pause does not reach (see the embedded-frame case below).
    sim::SimMediaElement media;
    media.src = std::move(src);
    media.playing = playing;
    media.time = time;
    media.inFrame = inFrame;
    return media;
}

ScriptOutcome noText() {
    // A script outcome that carries no text, used to make the browser's next answer empty instead
    // of a reply string.
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::noText;
    return outcome;
}

// A browser window with a mail tab and, in front, a tab playing a video at 30 s beside an audio
// element the user had paused at 5 s.
struct Scene {
    // Non-owning pointer to apps.safari or apps.chrome in the fixture, so the Scene must not
    // outlive the test.
    sim::SimBrowser* browser;
    const BrowserVocabulary* vocabulary;
    std::int64_t window;
    // The first tab opened in the window: the news tab for Safari, the single mail tab for Chrome.
    std::int64_t firstTab;
    std::int64_t mailTab;
    std::int64_t videoTab;
    // Indices returned by addMedia for the playing video and the paused audio in the video tab.
    std::size_t video;
    std::size_t audio;

    // The browser's key for the video tab, as used in the pause record and the scripts; in the
    // Safari scene it is 3, the tab after news and mail, as the tabIndex checks confirm.
    std::int64_t videoKey() const { return browser->tabKey(videoTab); }
};

class BrowserPlaybackTest : public WatchWorld {
protected:
    Scene safariScene() {
        // Window 4711 with news and mail tabs, and no fixed id for the video tab.
        auto& safari = apps.safari;
        safari.openWindow(4711);
        const auto news = safari.openTab(4711, "https://news.example/");
        const auto mail = safari.openTab(4711, "https://mail.example/");
        return scene(safari, BrowserVocabulary::safari(), 4711, news, mail, std::nullopt);
    }
    Scene chromeScene() {
        // Window 88 with one mail tab of id 1500, which serves as both first and mail tab; the
        // video tab gets id 1501.
        auto& chrome = apps.chrome;
        chrome.openWindow(88);
        const auto mail = chrome.openTab(88, "https://mail.example/", 1500);
        return scene(chrome, BrowserVocabulary::chrome(), 88, mail, mail, 1501);
    }
    // Makes the scene of each browser in turn, when it is needed.
    using SceneMaker = Scene (BrowserPlaybackTest::*)();
    // Member function pointers called as (this->*make)(), so each loop pass builds its scene
    // fresh; the loops close the window at the end of a pass so the next scene starts clean.
    static constexpr SceneMaker kBothScenes[] = {&BrowserPlaybackTest::safariScene,
                                                 &BrowserPlaybackTest::chromeScene};

    Scene scene(sim::SimBrowser& browser, const BrowserVocabulary& vocabulary, std::int64_t window,
                std::int64_t first, std::int64_t mail, std::optional<std::int64_t> videoID) {
        // The video tab is opened last, after the other tabs, and holds a video playing at 30 s
        // and an audio element left paused at 5 s.
        const auto video = browser.openTab(window, "https://video.example/watch?v=1", videoID);
        const auto v = browser.addMedia(video, element("https://video.example/v1.mp4", true, 30));
        const auto a = browser.addMedia(video, element("https://video.example/a.mp3", false, 5));
        return Scene{&browser, &vocabulary, window, first, mail, video, v, a};
    }

    // Watch has paused the video of the scene.
    void pausedByWatch(const Scene& s) {
        // The browser has to be frontmost before pause() runs. The ASSERTs stop the test unless
        // the pause produced no message, left a record and paused the video. Clearing the records
        // afterwards keeps the pause scripts out of later checks.
        desktop.setFrontmostApplication(std::string(s.vocabulary->bundleID));
        ASSERT_EQ(pause(std::string(s.vocabulary->bundleID)), std::nullopt);
        ASSERT_TRUE(controller.browserPause());
        ASSERT_TRUE(s.browser->media(s.videoTab, s.video).paused);
        desktop.clearRecords();
    }
    // Resumes until the page says "done" (at most six tries, one second apart).
    Reply resumeToTheEnd() {
        // One try, then up to five retries one second apart, stopping as soon as the record is
        // gone; the reply of the last try is returned.
        Reply reply = resume();
        for (int i = 0; i < 5 && controller.hasPauseRecord(); ++i) {
            scheduler.advanceBy(Seconds{1.0});
            reply = resume();
        }
        return reply;
    }
};

TEST_F(BrowserPlaybackTest, PausesThenResumesExactlyTheMediaItPaused) {
    for (const SceneMaker make : kBothScenes) {
        const Scene s = (this->*make)();
        SCOPED_TRACE(s.vocabulary->app);
        const std::string bundleID(s.vocabulary->bundleID);
        // Two seconds after the scene was made, so the video that started at 30 s is at 32 s.
        scheduler.advanceBy(Seconds{2.0});  // the video plays on to 32 s
        const TimePoint pausedAt = scheduler.now();

        EXPECT_EQ(pause(bundleID), std::nullopt);
        const auto video = s.browser->media(s.videoTab, s.video);
        EXPECT_TRUE(video.paused);
        EXPECT_DOUBLE_EQ(video.time, 32.0);
        // Each pause draws a new uuid, so the Safari pass sees the first token and the Chrome pass
        // the second.
        const std::string token = uuids == 1 ? kFirstToken : kSecondToken;
        // The trailing 0 and std::nullopt are the values browserResumeScript receives below for a
        // record whose search has not begun.
        EXPECT_EQ(controller.browserPause(), (BrowserPause{bundleID, token, pausedAt, s.window,
                                                           s.videoKey(), 0, std::nullopt}));
        EXPECT_FALSE(controller.playerPause());
        // The page itself keeps the token, so a later resume can tell whether this pause still
        // owns the video.
        EXPECT_EQ(s.browser->currentToken(s.videoTab), token);
        // Exactly two scripts: identification of the front tab, then the pause aimed at that
        // window and tab key.
        EXPECT_EQ(scripts(),
                  (std::vector<std::string>{
                      browserIdentificationScript(*s.vocabulary),
                      browserTargetedPauseScript(*s.vocabulary, token, s.window, s.videoKey())}));

        // Ten minutes away; the records are cleared so only the resume scripts are compared.
        scheduler.advanceBy(Seconds{600.0});
        desktop.clearRecords();
        // The first call starts playback; the next finds nothing left to play.
        EXPECT_EQ(resume(), kPending);
        // The record survives the pending reply and stays until the second try reports done.
        EXPECT_TRUE(controller.browserPause());
        scheduler.advanceBy(Seconds{1.0});
        EXPECT_EQ(resume(), std::nullopt);
        EXPECT_FALSE(controller.hasPauseRecord());
        const std::string resumeScript =
            browserResumeScript(*s.vocabulary, token, s.window, s.videoKey(), 0, std::nullopt);
        // The record is unchanged between the tries, so both tries send the same script.
        EXPECT_EQ(scripts(), (std::vector<std::string>{resumeScript, resumeScript}));

        const auto resumed = s.browser->media(s.videoTab, s.video);
        EXPECT_FALSE(resumed.paused);
        // Paused at 32 s, playback starts with the first resume and runs through the one-second
        // advance, giving 33 s.
        EXPECT_NEAR(resumed.time, 33.0, 1e-9);  // from 32 s, playing for the last second
        const auto audio = s.browser->media(s.videoTab, s.audio);
        EXPECT_TRUE(audio.paused);  // the user's pause is left alone
        EXPECT_DOUBLE_EQ(audio.time, 5.0);
        EXPECT_FALSE(s.browser->holdsPauseRecord(s.videoTab, token));
        for (const auto& submitted : runner->submissions()) {
            // Script kind is read from the source text: scripts that contain "(function(){" are
            // counted as resume scripts, with a 10 s timeout and resume priority; every other
            // script needs 3 s and action priority.
            const bool resumeScriptSent =
                submitted.source.find("(function(){") != std::string::npos;
            EXPECT_EQ(submitted.timeout, resumeScriptSent ? 10 : 3);
            EXPECT_EQ(submitted.priority,
                      resumeScriptSent ? AutomationPriority::resume : AutomationPriority::action);
        }
        desktop.clearRecords();
        // Without this the next pass would find the previous window still open.
        s.browser->closeWindow(s.window);
    }
}

TEST_F(BrowserPlaybackTest, ThePauseStaysPinnedToTheIdentifiedTab) {
    const Scene s = safariScene();
    const auto other =
        s.browser->addMedia(s.mailTab, element("https://mail.example/ding.mp3", true));
    // The user switches tabs between the identification and the pause.
    afterNextScript([&] { s.browser->activateTab(s.mailTab); });
    EXPECT_EQ(pause("com.apple.Safari"), std::nullopt);
    EXPECT_TRUE(s.browser->media(s.videoTab, s.video).paused);
    EXPECT_FALSE(s.browser->media(s.mailTab, other).paused);
    // The record keeps position 3, the tab identified first, not the tab that was active when the
    // pause ran, and the mail tab's sound keeps playing.
    EXPECT_EQ(controller.browserPause()->tabIndex, 3);
}

TEST_F(BrowserPlaybackTest, SafariFindsAMovedTabByItsToken) {
    const Scene s = safariScene();
    pausedByWatch(s);
    // The video moves to the front, which shifts the mail tab into position 3.
    s.browser->moveTab(s.videoTab, 0);  // tab 3 is now the mail tab
    EXPECT_EQ(resume(), kPending);
    // The resume first tries the recorded position, finds the mail tab there, then reaches the
    // video through its token.
    EXPECT_EQ(s.browser->resumeVisits(), (std::vector<std::int64_t>{s.mailTab, s.videoTab}));
    scheduler.advanceBy(Seconds{1.0});
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
}

TEST_F(BrowserPlaybackTest, AClosedOrChangedTabResumesNothing) {
    struct Case {
        const char* name;
        std::function<void(const Scene&)> whileAway;
    };
    const std::vector<Case> cases = {
        {"tab closed", [](const Scene& s) { s.browser->closeTab(s.videoTab); }},
        {"window closed", [](const Scene& s) { s.browser->closeWindow(s.window); }},
        {"reloaded",
         [](const Scene& s) {
             // A reload to the same address still counts as a changed tab.
             s.browser->navigate(s.videoTab, "https://video.example/watch?v=1");
         }},
        {"navigated",
         [](const Scene& s) {
             s.browser->navigate(s.videoTab, "https://video.example/watch?v=2");
         }},
        {"address changed in the page",
         [](const Scene& s) {
             s.browser->changeAddressInPlace(s.videoTab, "https://video.example/watch?v=3");
         }},
    };
    for (const auto& c : cases) {
        for (const SceneMaker make : kBothScenes) {
            const Scene s = (this->*make)();
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(s.vocabulary->app));
            pausedByWatch(s);
            c.whileAway(s);
            EXPECT_EQ(resume(), kTabGone);
            EXPECT_FALSE(controller.hasPauseRecord());
            // Only the in-page address change leaves the media in place, so only there can the
            // test check that it stayed paused.
            if (std::string(c.name) == "address changed in the page") {
                EXPECT_TRUE(s.browser->media(s.videoTab, s.video).paused);
            }
            s.browser->closeWindow(s.window);
        }
    }
}

TEST_F(BrowserPlaybackTest, MediaTheUserTouchedWhileAwayIsNotResumed) {
    struct Case {
        const char* name;
        std::function<void(const Scene&)> whileAway;
    };
    const std::vector<Case> cases = {
        {"seeked by half a second",
         [](const Scene& s) { s.browser->userSeek(s.videoTab, s.video, 32.5); }},
        {"seeked back", [](const Scene& s) { s.browser->userSeek(s.videoTab, s.video, 0.0); }},
        {"source changed",
         [](const Scene& s) {
             s.browser->userChangeSource(s.videoTab, s.video, "https://video.example/v2.mp4");
         }},
        {"ended", [](const Scene& s) { s.browser->setEnded(s.videoTab, s.video); }},
        {"removed from the page",
         [](const Scene& s) { s.browser->removeMedia(s.videoTab, s.video); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = chromeScene();
        scheduler.advanceBy(Seconds{2.0});
        pausedByWatch(s);
        c.whileAway(s);
        const auto before = s.browser->media(s.videoTab, s.video);
        // The resume ends at once and drops the record; the following one-second advance would
        // show any late playback, and the time must stay at its value before.
        EXPECT_EQ(resume(), std::nullopt);  // "done": nothing left that may be played
        EXPECT_FALSE(controller.hasPauseRecord());
        scheduler.advanceBy(Seconds{1.0});
        const auto after = s.browser->media(s.videoTab, s.video);
        EXPECT_TRUE(after.paused);
        EXPECT_DOUBLE_EQ(after.time, before.time);
        s.browser->closeWindow(s.window);
    }
    // Within half a second the video is still the one Watch paused.
    const Scene s = chromeScene();
    pausedByWatch(s);
    // No time passes in this scene, so the pause is at 30 s and a seek to 30.49 s moves it by 0.49
    // s, under half a second, so the video is still resumed.
    s.browser->userSeek(s.videoTab, s.video, 30.49);
    EXPECT_EQ(resumeToTheEnd(), std::nullopt);
    EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
}

TEST_F(BrowserPlaybackTest, IdentificationFailuresMakeNoRecord) {
    struct Case {
        const char* name;
        std::function<void(sim::SimBrowser&)> setUp;
        std::string status;
    };
    const auto reply = [](std::string text) {
        // Makes a setUp that gives the next script the given reply text; a valid identification
        // reply has the form window id, bar, tab key.
        return [text](sim::SimBrowser& b) { b.answerNextWithText(text); };
    };
    const std::vector<Case> cases = {
        {"tab key 0", reply("4711|0"), kNotIdentified},
        {"negative tab key", reply("4711|-3"), kNotIdentified},
        {"three parts", reply("4711|3|1"), kNotIdentified},
        {"not a number", reply("4711|three"), kNotIdentified},
        {"decimal", reply("4711|3.0"), kNotIdentified},
        {"empty", reply(""), kNotIdentified},
        {"window id beyond 64 bits", reply("99999999999999999999|3"), kNotIdentified},
        {"tab key beyond 64 bits", reply("4711|99999999999999999999"), kNotIdentified},
        {"no text", [](sim::SimBrowser& b) { b.answerNextWith(noText()); }, kNotIdentified},
        {"denied", [](sim::SimBrowser& b) { b.setAutomationStatus(-1743); },
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt."},
        {"not running", [](sim::SimBrowser& b) { b.setRunning(false); },
         "Player is not running. Open it, then check permissions again."},
        {"timed out", [](sim::SimBrowser& b) { b.setReplyLatency(Seconds{5.0}); },
         "Player Apple Event timed out (-1712). No success was confirmed."},
        {"no window", [](sim::SimBrowser& b) { b.closeWindow(4711); },
         "Player front window is not an accessible document (-1719). Select a normal media tab "
         "and retry."},
        {"privilege error", [](sim::SimBrowser& b) { b.setForcedError(-10004); },
         "Player Apple Event privilege error (-10004). This build cannot send the required event. "
         "Report this build; changing browser settings will not fix it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = safariScene();
        desktop.clearRecords();
        // Only one script is sent, so the pause is never attempted, and no record is made for any
        // of these failures.
        c.setUp(apps.safari);
        EXPECT_EQ(pause("com.apple.Safari"), c.status);
        EXPECT_FALSE(controller.hasPauseRecord());
        EXPECT_EQ(scripts().size(), 1u);
        // The simulated Safari is reset here because setUp changed app-wide state that would fail
        // the next case.
        apps.safari.setAutomationStatus(0);
        apps.safari.setRunning(true);
        apps.safari.setReplyLatency(Seconds{0});
        apps.safari.setForcedError(std::nullopt);
        // The "no window" case already closed window 4711, so there is no video to check and no
        // window to close.
        if (std::string(c.name) != "no window") {
            EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
            apps.safari.closeWindow(4711);
        }
    }
}

TEST_F(BrowserPlaybackTest, NothingPlayingInTheFrontTabClearsTheRecord) {
    struct Case {
        const char* name;
        std::function<void(const Scene&)> setUp;
    };
    const std::vector<Case> cases = {
        {"paused by the user", [](const Scene& s) { s.browser->userPause(s.videoTab, s.video); }},
        {"only in an embedded frame",
         [](const Scene& s) {
             s.browser->userPause(s.videoTab, s.video);
             s.browser->addMedia(s.videoTab, element("https://ads.example/a.mp4", true, 0, true));
         }},
        {"only in a background tab",
         [](const Scene& s) {
             s.browser->userPause(s.videoTab, s.video);
             s.browser->addMedia(s.mailTab, element("https://mail.example/ding.mp3", true));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = safariScene();
        c.setUp(s);
        EXPECT_EQ(pause("com.apple.Safari"), kNoMedia);
        EXPECT_FALSE(controller.hasPauseRecord());
        // With no record, resume has nothing to do and reports no message.
        EXPECT_EQ(resume(), std::nullopt);
        s.browser->closeWindow(s.window);
    }
}

TEST_F(BrowserPlaybackTest, APauseWithoutReplyKeepsTheRecordOnlyWhenThePageConfirmsIt) {
    struct Case {
        const char* name;
        std::function<void(const Scene&)> afterIdentification;
        std::string status;
        bool recordKept;
        bool videoPaused;
        std::size_t scriptsSent;
    };
    const std::vector<Case> cases = {
        {"reply lost after the page paused",
         [](const Scene& s) { s.browser->loseNextReply(-1712); },
         "Player Apple Event timed out (-1712). No success was confirmed.", true, true, 3},
        {"JavaScript from Apple Events not allowed",
         [](const Scene& s) { s.browser->setJavaScriptAllowed(s.videoTab, false); },
         "Player permission check failed (8). Check Automation in System Settings, then retry.",
         false, false, 3},
        {"no text, and the page paused nothing",
         [](const Scene& s) { s.browser->answerNextWith(noText()); }, kNotConfirmed, false, false,
         3},
        {"no text, then the verification is denied",
         [](const Scene& s) {
             s.browser->answerNextWith(noText());
             s.browser->answerNextWith([] {
                 ScriptOutcome denied;
                 denied.kind = ScriptOutcome::Kind::error;
                 denied.number = -1743;
                 return denied;
             }());
         },
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt.",
         false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = safariScene();
        desktop.clearRecords();
        afterNextScript([&] { c.afterIdentification(s); });
        EXPECT_EQ(pause("com.apple.Safari"), c.status);
        EXPECT_EQ(controller.browserPause().has_value(), c.recordKept);
        EXPECT_EQ(s.browser->media(s.videoTab, s.video).paused, c.videoPaused);
        // Three scripts: identification, pause, then the verification, which checks the token in
        // window 4711 at tab key 3.
        ASSERT_EQ(scripts().size(), c.scriptsSent);
        EXPECT_EQ(scripts().back(),
                  browserVerificationScript(BrowserVocabulary::safari(),
                                            uuids == 1 ? kFirstToken : kSecondToken, 4711, 3));
        if (c.recordKept) {  // worth resuming: it comes back on return
            EXPECT_EQ(resumeToTheEnd(), std::nullopt);
            EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
        }
        // Clears the record kept by the first case so the next case starts without one.
        controller.reset();
        s.browser->closeWindow(s.window);
    }
}

TEST_F(BrowserPlaybackTest, ThePauseRepliesIdsAreTakenAsTheyCome) {
    const Scene s = safariScene();
    // The pause script answers "4711|x": the window id is kept and the unreadable tab key becomes
    // std::nullopt.
    afterNextScript([&] { s.browser->answerNextWithText("4711|x"); });
    EXPECT_EQ(pause("com.apple.Safari"), std::nullopt);
    EXPECT_EQ(controller.browserPause()->windowID, 4711);
    EXPECT_EQ(controller.browserPause()->tabIndex, std::nullopt);
    // Without both ids there is no paused-tab attempt: the search alone runs.
    desktop.clearRecords();
    resume();
    // With no tab key only one resume script is sent, built without a key so that it searches the
    // window.
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_EQ(scripts()[0], browserResumeScript(BrowserVocabulary::safari(), kFirstToken, 4711,
                                                std::nullopt, 0, std::nullopt));

    // A pause reply with no ids keeps those found by identification, window 4711 and tab 3.
    afterNextScript([&] { s.browser->answerNextWithText("paused"); });
    EXPECT_EQ(pause("com.apple.Safari"), std::nullopt);
    EXPECT_EQ(controller.browserPause()->windowID, 4711);
    EXPECT_EQ(controller.browserPause()->tabIndex, 3);
}

TEST_F(BrowserPlaybackTest, ResumeFailuresKeepTheRecordForTheRetries) {
    struct Case {
        const char* name;
        std::function<void(const Scene&)> setUp;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"error", [](const Scene& s) { s.browser->answerNextWithText("error"); }, kNotControlled},
        {"unknown answer", [](const Scene& s) { s.browser->answerNextWithText("what"); },
         kNotControlled},
        {"no text", [](const Scene& s) { s.browser->answerNextWith(noText()); }, kNotControlled},
        {"denied", [](const Scene& s) { s.browser->setAutomationStatus(-1743); },
         "Player Automation is denied. Enable Sentrel under Automation in System Settings. macOS "
         "will not repeat a denied prompt."},
        {"timed out", [](const Scene& s) { s.browser->setReplyLatency(Seconds{12.0}); },
         "Player Apple Event timed out (-1712). No success was confirmed."},
        {"lane stalled", [this](const Scene&) { runner->refuseNext(-27013); },
         "Automation stalled. Wait for recovery or relaunch Sentrel."},
    };
    for (const auto& c : cases) {
        for (const SceneMaker make : kBothScenes) {
            const Scene s = (this->*make)();
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(s.vocabulary->app));
            pausedByWatch(s);
            const auto record = controller.browserPause();
            c.setUp(s);
            EXPECT_EQ(resume(), c.status);
            // The record must equal the one taken before the failure, so its retry starts from the
            // same state.
            EXPECT_EQ(controller.browserPause(), record);
            EXPECT_TRUE(s.browser->media(s.videoTab, s.video).paused);
            // These calls clear the denial and the latency; the other setUps affected only one
            // answer or submission.
            s.browser->setAutomationStatus(0);
            s.browser->setReplyLatency(Seconds{0});
            EXPECT_EQ(resumeToTheEnd(), std::nullopt);  // the retry gets through
            EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
            s.browser->closeWindow(s.window);
        }
    }
}

TEST_F(BrowserPlaybackTest, ABrowserNoLongerRunningIsNotAskedAndItsRecordIsDropped) {
    const Scene s = chromeScene();
    pausedByWatch(s);
    apps.chrome.setRunning(false);
    // A browser that is not running gets no script, and its record is dropped without a message.
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_FALSE(controller.hasPauseRecord());
    EXPECT_TRUE(scripts().empty());
}

TEST_F(BrowserPlaybackTest, APlayThePageRefusesStaysPending) {
    const Scene s = chromeScene();
    pausedByWatch(s);
    // The page refuses play(), so each try stays pending and the record and the paused video
    // remain.
    s.browser->setPlayFails(s.videoTab, s.video, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resume(), kPending);
        scheduler.advanceBy(Seconds{1.0});
    }
    EXPECT_TRUE(controller.browserPause());
    EXPECT_TRUE(s.browser->media(s.videoTab, s.video).paused);
}

TEST_F(BrowserPlaybackTest, ASlowSearchContinuesWhereItStoppedWhileTheTabsStayTheSame) {
    const Scene s = safariScene();
    pausedByWatch(s);
    // The user opens 60 slow tabs and moves the video behind them: tab 3 no longer holds it.
    std::vector<std::int64_t> slow;
    for (int i = 0; i < 60; ++i) {
        // Each slow tab takes half a second to visit; the video is then moved to position 62,
        // behind all of them, so the window holds 63 tabs.
        slow.push_back(s.browser->openTab(4711, fmt::format("https://slow.example/{}", i)));
        s.browser->setTabLatency(slow.back(), Seconds{0.5});
    }
    s.browser->moveTab(s.videoTab, 62);
    std::string snapshot;
    // The expected snapshot lists every position of window 4711 in order, "4711:1|" to "4711:63|".
    for (int index = 1; index <= 63; ++index)
        snapshot += fmt::format("4711:{}|", index);

    // Tabs 1 to 11 fit into the four seconds (tab 3 onwards take half a second each).
    EXPECT_EQ(resume(), kUnfinished);
    ASSERT_TRUE(controller.browserPause());
    EXPECT_EQ(controller.browserPause()->scanOffset, 11);
    EXPECT_EQ(controller.browserPause()->tabOrder, snapshot);
    const auto firstVisits = s.browser->resumeVisits();
    // The paused-tab attempt at position 3 comes first, then the eleven positions searched.
    EXPECT_EQ(firstVisits.size(), 12u);  // the paused-tab attempt and 11 tabs

    // The next try skips the 11 tabs it already covered.
    desktop.clearRecords();
    EXPECT_EQ(resume(), kUnfinished);
    // The stored offset and snapshot are written into the next script as AppleScript assignments.
    EXPECT_NE(scripts()[0].find("set startOffset to 11\n    set storedOrder to \"" + snapshot),
              std::string::npos);
    const auto visits = s.browser->resumeVisits();
    ASSERT_GT(visits.size(), firstVisits.size() + 1);
    // slow[i] sits at position i + 3, so slow[0] is the attempt at position 3 and slow[9] is
    // position 12, the first tab not yet searched.
    EXPECT_EQ(visits[firstVisits.size()], slow[0]);      // the attempt at tab 3
    EXPECT_EQ(visits[firstVisits.size() + 1], slow[9]);  // then tab 12
    // This try covers positions 12 to 20, so the offset moves from 11 to 20.
    EXPECT_EQ(controller.browserPause()->scanOffset, 20);

    // Changed tabs: the search starts again from the first tab.
    s.browser->closeTab(slow.back());
    const std::size_t before = s.browser->resumeVisits().size();
    EXPECT_EQ(resume(), kUnfinished);
    EXPECT_EQ(s.browser->resumeVisits()[before + 1], s.firstTab);
    EXPECT_EQ(controller.browserPause()->scanOffset, 11);
}

TEST_F(BrowserPlaybackTest, ATooLongTabSnapshotIsAnErrorUntilTheTabsChange) {
    const Scene s = chromeScene();
    pausedByWatch(s);
    apps.chrome.openWindow(99);
    std::vector<std::int64_t> tabs;
    // At 14 characters each, 1200 tabs make 16800 characters for window 99 alone.
    for (int i = 0; i < 1200; ++i)  // "99:<10 digits>|" is 14 characters
        tabs.push_back(apps.chrome.openTab(99, "https://many.example/", 1000000000 + i));
    apps.chrome.moveTab(s.videoTab, 0);
    // With the paused tab closed, only the search of the window could find the video.
    apps.chrome.closeTab(s.videoTab);  // the paused tab is gone; only the search could help
    EXPECT_EQ(resume(), kNotControlled);
    // The page answers "error", which the controller reports as not controlled, while the record
    // is kept for retry.
    EXPECT_EQ(desktop.records().back().outcome.text, "error");
    EXPECT_TRUE(controller.browserPause());
    EXPECT_EQ(resume(), kNotControlled);
    apps.chrome.closeWindow(99);
    // Once the extra window is closed, the search finds the tab is gone and the record is dropped.
    EXPECT_EQ(resume(), kTabGone);
    EXPECT_FALSE(controller.hasPauseRecord());
}

TEST_F(BrowserPlaybackTest, TheOlderPauseOfAPageNeitherPlaysNorKeepsPlaying) {
    const Scene s = chromeScene();
    pausedByWatch(s);
    // The first resume has started play() but the page has not yet reported playback.
    EXPECT_EQ(resume(), kPending);  // play() is starting
    // A new departure pauses the same page before playback has begun.
    EXPECT_EQ(pause("com.google.Chrome"), std::nullopt);
    EXPECT_EQ(controller.browserPause()->token, kSecondToken);
    EXPECT_EQ(s.browser->currentToken(s.videoTab), kSecondToken);
    scheduler.advanceBy(Seconds{1.0});
    // A second later the older resume's play() has not kept the video playing, because it no
    // longer holds the token.
    EXPECT_TRUE(s.browser->media(s.videoTab, s.video).paused);
    // The newer pause owns the video now.
    EXPECT_EQ(resumeToTheEnd(), std::nullopt);
    EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
}

TEST_F(BrowserPlaybackTest, StaleFlowsDoNothing) {
    {
        const Scene s = safariScene();
        // Resetting the controller during identification makes the flow stale: no pause script
        // follows and the video keeps playing.
        afterNextScript([this] { controller.reset(); });  // a departure during identification
        EXPECT_EQ(pause("com.apple.Safari"), std::nullopt);
        EXPECT_FALSE(controller.hasPauseRecord());
        EXPECT_EQ(scripts().size(), 1u);
        EXPECT_FALSE(s.browser->media(s.videoTab, s.video).paused);
        s.browser->closeWindow(s.window);
    }
    {
        const Scene s = safariScene();
        pausedByWatch(s);
        // A reset during the resume drops the record, and the stale resume returns no message.
        afterNextScript([this] { controller.reset(); });  // a departure during the resume
        EXPECT_EQ(resume(), std::nullopt);
        EXPECT_FALSE(controller.hasPauseRecord());
    }
    {
        // A cancelled departure task stops after the identification.
        desktop.clearRecords();
        auto task = startPause("com.apple.Safari");
        // Cancelling the task after the identification script stops it before the pause script, so
        // no record is made.
        afterNextScript([task] { task.cancel(); });
        EXPECT_EQ(finish(task), std::nullopt);
        EXPECT_FALSE(controller.hasPauseRecord());
        EXPECT_EQ(scripts().size(), 1u);
    }
}

}  // namespace
}  // namespace sentrel::watchtest

namespace sentrel::watchtest {
namespace {

TEST_F(BrowserPlaybackTest, BudgetRepliesAreSplitAtTheirFirstTwoBars) {
    struct Case {
        const char* reply;
        std::int64_t scanOffset;
        std::optional<std::string> tabOrder;
    };
    const std::vector<Case> cases = {
        {"budget|12|4711:1|4711:2|", 12, "4711:1|4711:2|"},
        {"budget|5", 5, std::nullopt},
        {"budget|", 0, std::nullopt},
        {"budget||", 0, ""},
        {"budget|x|4711:1|", 0, "4711:1|"},
        {"budget|99999999999999999999|1:2|", 0, "1:2|"},
        {"budget|-3|1:2|", -3, "1:2|"},
    };
    const Scene s = safariScene();
    pausedByWatch(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each answer replaces the stored offset and snapshot, and every budget reply counts as
        // unfinished.
        apps.safari.answerNextWithText(c.reply);
        EXPECT_EQ(resume(), kUnfinished);
        ASSERT_TRUE(controller.browserPause());
        EXPECT_EQ(controller.browserPause()->scanOffset, c.scanOffset);
        EXPECT_EQ(controller.browserPause()->tabOrder, c.tabOrder);
    }
    // The next script carries the stored snapshot, escaped, and the offset.
    apps.safari.answerNextWithText("budget|7|a\"b\\|");
    // This resume takes the budget answer and stores offset 7 and the snapshot; the records are
    // cleared so the next resume's script is first in scripts().
    resume();
    desktop.clearRecords();
    resume();
    // In the script the quote becomes \" and the backslash \\, inside a quoted AppleScript string.
    EXPECT_NE(scripts()[0].find("set startOffset to 7\n    set storedOrder to \"a\\\"b\\\\|\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace sentrel::watchtest
