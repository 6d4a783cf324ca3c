// Runs the GNOME Shell extension's focus reporter outside GNOME Shell, on the session bus the
// test gives, with a stand-in for the shell's window tracker. The test drives it over D-Bus:
// test.FocusDriver /test test.FocusDriver.Focus(s id) focuses an application with that id ("" for
// none); Disable() switches the extension off as GNOME Shell would.
'use strict';

imports.searchPath.unshift(ARGV[0]);
const { Gio, GLib } = imports.gi;
const Reporter = imports.extension.FocusReporter;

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
        this.focus_app = id === '' ? null : { get_id: () => id };
        for (const handler of this.handlers.values())
            handler();
    },
};

const reporter = new Reporter(tracker, Gio.DBus.session);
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
