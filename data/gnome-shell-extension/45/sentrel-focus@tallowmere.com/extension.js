/* Sentrel's focus reporter for GNOME Shell 45 and later: the shell loads extensions as ES
 * modules there. The reporter itself is in focusReporter.js. */
import Gio from 'gi://Gio';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {FocusReporter} from './focusReporter.js';

export default class SentrelFocusExtension extends Extension {
    enable() {
        this._reporter = new FocusReporter(Shell.WindowTracker.get_default(), Gio.DBus.session);
        this._reporter.start();
    }

    disable() {
        this._reporter?.stop();
        this._reporter = null;
    }
}
