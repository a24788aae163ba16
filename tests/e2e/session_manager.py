"""A stand-in for the desktop's session manager on the run's session bus, as
GNOME's speaks to the programs of the session: it owns org.gnome.SessionManager,
lets programs register as its clients, and tells them of the end of the
session when a line of its standard input says so, as gnome-session does at
logout: "query" (QueryEndSession: may the session end?), "end" (EndSession:
it ends now) or "stop" (Stop: end at once). One JSON line on its standard
output for each thing it sees: {"ready": true} once it owns its name, then
{"registered": app_id}, {"response": [ok, reason]}, {"unregistered": path}.
Usage: session_manager.py   (run by scenarios; see test_end_signals.py)"""

import json
import sys

if "/usr/lib/python3/dist-packages" not in sys.path:
    sys.path.append("/usr/lib/python3/dist-packages")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
CLIENT = PATH + "/Client1"
INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="client_startup_id" direction="in"/>
      <arg type="o" name="client_id" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" name="client_id" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" name="is_ok" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
    <signal name="EndSession"><arg type="u" name="flags"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>""")


def say(**what):
    print(json.dumps(what), flush=True)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterClient":
        say(registered=parameters.unpack()[0])
        invocation.return_value(GLib.Variant("(o)", (CLIENT,)))
    elif method == "UnregisterClient":
        say(unregistered=parameters.unpack()[0])
        invocation.return_value(None)
    elif method == "IsInhibited":
        invocation.return_value(GLib.Variant("(b)", (False,)))
    elif method == "EndSessionResponse":
        say(response=list(parameters.unpack()))
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    connection.register_object(PATH, INTERFACES.interfaces[0], on_call, None, None)
    connection.register_object(CLIENT, INTERFACES.interfaces[1], on_call, None, None)

    def announce(signal, parameters):
        connection.emit_signal(None, CLIENT, "org.gnome.SessionManager.ClientPrivate", signal, parameters)

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        order = line.strip()
        if order == "query":
            announce("QueryEndSession", GLib.Variant("(u)", (0,)))
        elif order == "end":
            announce("EndSession", GLib.Variant("(u)", (0,)))
        elif order == "stop":
            announce("Stop", None)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN
                      | GLib.IOCondition.HUP, on_line)
    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say(ready=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
