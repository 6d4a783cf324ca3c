/* Publishes the focused application's id on the session bus for Sentrel (GNOME Shell 45 and
 * later, as an ES module; the form for GNOME Shell 43 and 44 keeps the same contract).
 *
 * Contract (Sentrel's GnomeShellFrontApplication reads it):
 *   bus name   com.tallowmere.sentrel.Shell
 *   object     /com/tallowmere/sentrel/Shell
 *   interface  com.tallowmere.sentrel.FocusedApplication
 *   property   ApplicationId (s, read): the focused application's id as GNOME Shell knows it
 *              ("firefox-esr.desktop"), "" when no application has the focus; every change is
 *              announced with org.freedesktop.DBus.Properties.PropertiesChanged.
 * Only the id is published: no window titles, nothing else about the window.
 *
 * This module needs nothing of GNOME Shell itself, so that it runs under gjs alone.
 */
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const BUS_NAME = 'com.tallowmere.sentrel.Shell';
const OBJECT_PATH = '/com/tallowmere/sentrel/Shell';
const INTERFACE_XML = `
<node>
  <interface name="com.tallowmere.sentrel.FocusedApplication">
    <property name="ApplicationId" type="s" access="read"/>
  </interface>
</node>`;

export class FocusReporter {
    constructor(tracker, connection) {
        this._tracker = tracker;
        this._connection = connection;
        this._exported = null;
        this._nameId = 0;
        this._focusId = 0;
    }

    get ApplicationId() {
        const app = this._tracker.focus_app;
        return app ? app.get_id() ?? '' : '';
    }

    start() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(this._connection, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(this._connection, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusId = this._tracker.connect('notify::focus-app', () => {
            this._exported.emit_property_changed('ApplicationId',
                new GLib.Variant('s', this.ApplicationId));
        });
    }

    stop() {
        if (this._focusId)
            this._tracker.disconnect(this._focusId);
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        if (this._exported)
            this._exported.unexport();
        this._focusId = 0;
        this._nameId = 0;
        this._exported = null;
    }
}
