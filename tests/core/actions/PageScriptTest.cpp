// Runs the page scripts in a real JavaScript engine (Node.js) against a small stand-in for the
// page: a document whose media elements behave like the browser's (play() is asynchronous and
// sets `paused` at once, pause() before playback starts makes play() reject). Skipped when
// Node.js is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/actions/BrowserScripts.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"

namespace sentrel {
namespace {

// Node.js program the test runs. It reads the script texts from the JSON file named in argv[2] and
// runs each one with indirect eval, so the scripts execute in global scope where their
// window.sentrel* state lives. Media follows the rules in the file header: play() clears paused at
// once, playFails sets it back and rejects, holdPlay leaves the promise open until release(), and
// pause() rejects a held play(). page() deletes every sentrel-prefixed global, so each block
// starts with no record and no token. flush() waits one timer turn so queued promise chains
// settle. Exit code 1 means failed checks and 2 a thrown error.
const char* kHarness = R"JS('use strict';
const fs = require('fs');
const s = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const failures = [];
let checks = 0;
function check(name, condition) { checks++; if (!condition) failures.push(name); }
const flush = () => new Promise(resolve => setTimeout(resolve, 0));

class Media {
  constructor(o) {
    this.paused = !o.playing; this.ended = !!o.ended; this.currentTime = o.time || 0;
    this.currentSrc = o.src || 'https://example.com/v.mp4'; this.srcObject = o.obj || null;
    this.isConnected = true; this.playFails = !!o.playFails; this.holdPlay = !!o.holdPlay;
    this.playCalls = 0; this.release = null;
  }
  pause() { this.paused = true; if (this.reject) { const r = this.reject; this.reject = null; r(new Error('AbortError')); } }
  play() {
    this.playCalls++;
    this.paused = false;
    if (this.playFails) { this.paused = true; return Promise.reject(new Error('NotAllowedError')); }
    if (this.holdPlay) return new Promise((resolve, reject) => { this.release = resolve; this.reject = reject; });
    return Promise.resolve();
  }
}

let elements = [];
globalThis.window = globalThis;
globalThis.document = {
  querySelectorAll: selector => selector === 'video,audio' ? elements.filter(e => e.isConnected) : [],
};
function page(url, media) {
  for (const key of Object.keys(globalThis)) if (key.startsWith('sentrel')) delete globalThis[key];
  globalThis.location = { href: url };
  elements = media.map(o => new Media(o));
  return elements;
}
const run = text => (0, eval)(text);
const URL = 'https://example.com/watch';

async function main() {
  // The pause stops and records only what plays, and says whether it did.
  {
    const [a, b, c] = page(URL, [{ playing: true, time: 12, obj: 'stream' }, { time: 3 }, { playing: true, ended: true }]);
    check('pause answers true', run(s.pauseA) === true);
    check('playing element paused', a.paused === true);
    check('paused and ended elements untouched', b.playCalls === 0 && c.paused === false);
    check('current token set', window.sentrelCurrentToken === s.tokenA);
    const record = window[s.tokenA];
    check('one item recorded', record && record.items.length === 1 && record.items[0].v === a);
    check('item time, source, stream', record.items[0].t === 12 && record.items[0].src === a.currentSrc && record.items[0].obj === 'stream');
    check('record holds the address', record.url === URL);
    check('check answers true', run(s.checkA) === 'true');
    page(URL, [{ time: 3 }]);
    check('nothing playing: pause answers false', run(s.pauseA) === false);
    check('nothing playing: check answers false', run(s.checkA) === 'false');
    page(URL, []);
    check('no record: check answers false', run(s.checkA) === 'false');
  }
  // A resume takes two calls: pending while play() starts, then done.
  {
    const [a] = page(URL, [{ playing: true, time: 12 }]);
    run(s.pauseA);
    a.currentTime = 12.49;
    check('first call pending', run(s.resumeA) === 'pending');
    check('a second call while starting is pending too', run(s.resumeA) === 'pending');
    await flush();
    check('played once', a.playCalls === 1 && a.paused === false);
    check('second call done', run(s.resumeA) === 'done');
    check('record deleted', window[s.tokenA] === undefined);
    check('a third call finds nothing', run(s.resumeA) === 'missing');
  }
  // Another address, or no record at all: missing, and nothing plays.
  {
    const [a] = page(URL, [{ playing: true }]);
    run(s.pauseA);
    check('unknown token missing', run(s.resumeB) === 'missing');
    location.href = URL + '#other';
    check('moved page missing', run(s.resumeA) === 'missing');
    await flush();
    check('nothing played', a.playCalls === 0 && a.paused === true);
  }
  // Only untouched elements are played; touched ones stay as the user left them.
  {
    const els = page(URL, [{ playing: true, time: 10 }, { playing: true, time: 10 }, { playing: true, time: 10 },
                           { playing: true, time: 10 }, { playing: true, time: 10 }, { playing: true, time: 10, obj: 'cam' }]);
    run(s.pauseA);
    const [seeked, resourced, removed, ended, kept, restreamed] = els;
    seeked.currentTime = 10.5;
    resourced.currentSrc = 'https://example.com/next.mp4';
    removed.isConnected = false;
    ended.ended = true;
    kept.currentTime = 9.6;
    restreamed.srcObject = 'other';
    check('pending for the untouched one', run(s.resumeA) === 'pending');
    await flush();
    check('touched ones not played', [seeked, resourced, removed, ended, restreamed].every(e => e.playCalls === 0));
    check('untouched one played', kept.playCalls === 1);
    check('then done', run(s.resumeA) === 'done');
  }
  {
    const [a] = page(URL, [{ playing: true, time: 10 }]);
    run(s.pauseA);
    a.play();  // the user resumed it
    check('user-played only element: done at once', run(s.resumeA) === 'done' && window[s.tokenA] === undefined);
  }
  // A refused play() keeps the element for the next call.
  {
    const [a] = page(URL, [{ playing: true, playFails: true }]);
    run(s.pauseA);
    check('pending', run(s.resumeA) === 'pending');
    await flush();
    check('still paused, still recorded, not pending', a.paused && window[s.tokenA].items.length === 1 && !window[s.tokenA].pending);
    check('tried again on the next call', run(s.resumeA) === 'pending');
    await flush();
    check('played twice', a.playCalls === 2);
  }
  // A newer pause before the play chain runs: the older resume does not play.
  {
    const [a] = page(URL, [{ playing: true }]);
    run(s.pauseA);
    check('older resume pending', run(s.resumeA) === 'pending');
    check('newer pause finds nothing playing', run(s.pauseB) === false);
    await flush();
    check('older resume did not play', a.playCalls === 0 && a.paused === true);
    check('older resume then done', run(s.resumeA) === 'done');
  }
  // A newer pause while play() is starting: the element is paused again.
  {
    const [a] = page(URL, [{ playing: true, holdPlay: true }]);
    run(s.pauseA);
    run(s.resumeA);
    await flush();
    check('play started', a.playCalls === 1 && a.paused === false);
    window.sentrelCurrentToken = s.tokenB;
    a.release();
    await flush();
    check('paused again', a.paused === true);
    check('no longer pending', window[s.tokenA].pending === false);
  }
  // ... but not when the user had meanwhile changed its source.
  {
    const [a] = page(URL, [{ playing: true, holdPlay: true }]);
    run(s.pauseA);
    run(s.resumeA);
    await flush();
    a.currentSrc = 'https://example.com/next.mp4';
    window.sentrelCurrentToken = s.tokenB;
    a.release();
    await flush();
    check('left playing', a.paused === false);
  }
  // The user pauses an element while its play() starts: the promise is rejected, it stays recorded.
  {
    const [a] = page(URL, [{ playing: true, holdPlay: true }]);
    run(s.pauseA);
    run(s.resumeA);
    await flush();
    a.pause();
    await flush();
    check('kept after an interrupted play', window[s.tokenA].items.length === 1 && !window[s.tokenA].pending);
  }

  if (failures.length) {
    console.log('FAILED: ' + failures.join('; '));
    process.exit(1);
  }
  console.log('page scripts: ' + checks + ' checks passed');
}
main().catch(e => { console.log('ERROR ' + (e && e.stack)); process.exit(2); });
)JS";

// The harness expects the pause script to return true only when a non-ended element was playing,
// and the check script to return the strings 'true' or 'false'. Resume answers 'pending' while its
// play() chain is queued, 'done' once nothing is left to replay (the record is then deleted), and
// 'missing' for an unknown token or a changed location.href. Small time drift still counts as
// untouched: recorded at 12 and found at 12.49, or at 10 and found at 9.6, the element is
// replayed, while 10.5 marks it as seeked and it is left alone.
TEST(PageScriptTest, PauseCheckAndResumeBehaveInAJavaScriptEngine) {
    // command -v runs in the shell that std::system starts; a nonzero status means there is no
    // node executable on PATH, so the test is skipped rather than failed.
    if (std::system("command -v node > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Node.js is not installed";
    const platform_testing::TemporaryFolder dir("sentrel-page-scripts-");
    // Two distinct tokens let the harness check that a resume for one pause ignores another
    // pause's record, and that a newer pause with tokenB supersedes the older one.
    const std::string tokenA = browserPauseToken("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const std::string tokenB = browserPauseToken("0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D");
    // These keys are the names the harness reads as s.tokenA, s.pauseA and so on. If a name
    // differs on either side, the harness evaluates undefined and its checks fail.
    const nlohmann::json scripts = {
        {"tokenA", tokenA},
        {"tokenB", tokenB},
        {"pauseA", pausePageScript(tokenA)},
        {"pauseB", pausePageScript(tokenB)},
        {"checkA", pauseCheckPageScript(tokenA)},
        {"resumeA", resumePageScript(tokenA)},
        {"resumeB", resumePageScript(tokenB)},
    };
    // The temporary ofstream is flushed and closed at the end of the full expression, so each file
    // is complete before node starts.
    std::ofstream(dir / "scripts.json") << scripts.dump();
    std::ofstream(dir / "harness.js") << kHarness;

    // Both paths are placed in single quotes for the shell. 2>&1 folds stderr into the pipe, so
    // Node's error stacks also appear in the failure message.
    const std::string command = "node '" + (dir / "harness.js").string() + "' '" +
                                (dir / "scripts.json").string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> buffer{};
    // fgets reads at most 511 characters per call, so long lines arrive in pieces that the loop
    // appends in order until end of file.
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    // pclose returns the wait status, which is zero only when node exited with code 0. Exit 1
    // (failed checks) or exit 2 (thrown error) fails here and prints the captured output.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // The success line is also required: if main stopped on a promise that never settles, node
    // would exit 0 without printing it.
    EXPECT_NE(output.find("checks passed"), std::string::npos) << output;
}

}  // namespace
}  // namespace sentrel
