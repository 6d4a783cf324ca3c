// The GNOME Shell 45+ form of the focus reporter (an ES module), run outside GNOME Shell as
// focus-reporter-driver.js runs the older form: same stand-in window tracker, same test.FocusDriver
// control object on the session bus the test gives.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const folder = System.programArgs[0];
const {FocusReporter} = await import(`file://${folder}/focusReporter.js`);

const tracker = {
    focus_app: null,
    handlers: new Map(),
    next: 1,
    connect(signal, handler) {
        if (signal !== 'notify::focus-app')
            throw new Error(`unexpected signal ${signal}`);
        this.handlers.set(this.next, handler);
        return this.next++;
    },
    disconnect(id) {
        this.handlers.delete(id);
    },
    focus(id) {
        this.focus_app = id === '' ? null : {get_id: () => id};
        for (const handler of this.handlers.values())
            handler();
    },
};

const reporter = new FocusReporter(tracker, Gio.DBus.session);
reporter.start();

const CONTROL_XML = `
<node>
  <interface name="test.FocusDriver">
    <method name="Focus"><arg type="s" direction="in"/></method>
    <method name="Disable"/>
  </interface>
</node>`;
const control = Gio.DBusExportedObject.wrapJSObject(CONTROL_XML, {
    Focus(id) { tracker.focus(id); },
    Disable() { reporter.stop(); },
});
control.export(Gio.DBus.session, '/test');
Gio.bus_own_name_on_connection(Gio.DBus.session, 'test.FocusDriver', Gio.BusNameOwnerFlags.NONE,
    null, null);
new GLib.MainLoop(null, false).run();
