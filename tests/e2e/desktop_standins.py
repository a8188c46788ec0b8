"""Stand-ins for the desktop's own services on the scenario's session bus, run as
a separate process: `desktop_standins.py shortcuts` is a GlobalShortcuts backend
of xdg-desktop-portal (the real frontend is started over it by the scenario);
`desktop_standins.py watcher` is a StatusNotifierWatcher with a host registered
(a tray). Each prints "ready" once it owns its name. The scenario steers the
backend through org.lumetra.E2E.Shortcuts (Key, Rebind, Bound) and reads the watcher's
items through org.lumetra.E2E.Tray (Items: "busname/path")."""
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BACKEND = "org.freedesktop.impl.portal.desktop.lumetratest"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
CONTROL = "org.lumetra.E2E.Shortcuts"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
CONTROL_TRAY = "org.lumetra.E2E.Tray"


def shortcut_list(bound):
    return dbus.Array([dbus.Struct((dbus.String(sid), dbus.Dictionary(
        {"description": dbus.String(description), "trigger_description": dbus.String(trigger)}, signature="sv")))
        for sid, (description, trigger) in bound.items()], signature="(sa{sv})")


class ShortcutsBackend(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.session = None
        self.bound = {}  # id -> (description, trigger)

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.session = session_handle
        return dbus.UInt32(0), dbus.Dictionary({"session_handle": dbus.String(session_handle)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        self.bound = {str(sid): (str(props.get("description", "")), str(props.get("preferred_trigger", "")))
                      for sid, props in shortcuts}
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": shortcut_list(self.bound)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": shortcut_list(self.bound)}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="", out_signature="a{ss}")
    def Bound(self):
        return dbus.Dictionary({sid: trigger for sid, (_, trigger) in self.bound.items()}, signature="ss")

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def Rebind(self, shortcut_id, trigger):
        """The person puts a shortcut on another key in the desktop's settings."""
        description, _ = self.bound[shortcut_id]
        self.bound[shortcut_id] = (description, trigger)
        self.ShortcutsChanged(dbus.ObjectPath(self.session), shortcut_list(self.bound))

    @dbus.service.signal(IMPL, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="")
    def Key(self, shortcut_id, pressed):
        """What the desktop sends when the person presses or releases the bound key."""
        if self.session is None:
            raise dbus.exceptions.DBusException("no session")
        signal = self.Activated if pressed else self.Deactivated
        signal(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(int(time.monotonic() * 1000)),
               dbus.Dictionary({}, signature="sv"))


WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface>
<interface name="org.freedesktop.DBus.Properties">
<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
</interface>
<interface name="org.freedesktop.DBus.Introspectable">
<method name="Introspect"><arg type="s" direction="out"/></method>
</interface></node>"""


class Watcher(dbus.service.Object):
    """A tray: keeps the registered items (sender + path) for the scenario."""

    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name (its object is /StatusNotifierItem) or its path.
        item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
        self.items.append(str(item))
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(CONTROL_TRAY, in_signature="", out_signature="as")
    def Items(self):
        return dbus.Array(self.items, signature="s")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                                "ProtocolVersion": dbus.Int32(0)}, signature="sv")

    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return WATCHER_XML


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if sys.argv[1] == "shortcuts":
        keep = ShortcutsBackend(bus)
        name = dbus.service.BusName(BACKEND, bus)
    else:
        keep = Watcher(bus)
        name = dbus.service.BusName(WATCHER, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep, name


if __name__ == "__main__":
    main()
