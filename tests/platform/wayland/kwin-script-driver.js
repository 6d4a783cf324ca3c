// Runs Sentrel's KWin script outside KWin with a stand-in for KWin's scripting API, either as
// KWin 5 offers it (ARGV[1] == "5": clients) or as KWin 6 does ("6": windows). Each callDBus
// is printed as one JSON line; the stand-in activates "thunderbird", then a window without a
// desktop file, then "mpv".
'use strict';

const { GLib } = imports.gi;
const [, bytes] = GLib.file_get_contents(ARGV[0]);
const text = new TextDecoder().decode(bytes);
const kwin6 = ARGV[1] === '6';

const handlers = [];
const signal = { connect(handler) { handlers.push(handler); } };
const window = (name) => ({ desktopFileName: name, caption: 'not for Sentrel' });
globalThis.workspace = kwin6
    ? { windowActivated: signal, activeWindow: window('org.kde.konsole') }
    : { clientActivated: signal, activeClient: window('org.kde.konsole') };
globalThis.callDBus = (...args) => print(JSON.stringify(args));

(0, eval)(text);
for (const next of [window('thunderbird'), window(''), null, window('mpv')])
    handlers.forEach(handler => handler(next));
