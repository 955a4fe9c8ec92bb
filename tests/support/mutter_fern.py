#!/usr/bin/python3
# A test's hand on a headless mutter through its own remote-desktop interface (no dialog there):
#   mutter_fern.py klick X,Y ...        clicks each point of the monitor once
#   mutter_fern.py dialog annehmen|ablehnen [BREITExHOEHE]
#        answers the desktop portal's screen-share dialog: the monitor row and "Share", or "Cancel",
#        whenever one is open, until the process is ended (the dialog comes when the host asks); on
#        a monitor of that size (1280x720 unless given, a turned one 720x1280).
# Prints BEREIT once its devices exist.
import sys
import time

from gi.repository import Gio, GLib

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def rufen(name, pfad, schnittstelle, methode, args=None, antwort=None):
    typ = GLib.VariantType(antwort) if antwort else None
    return bus.call_sync(name, pfad, schnittstelle, methode, args, typ, 0, -1, None)


sitzung = rufen(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", None, "(o)").unpack()[0]
kennung = rufen(RD, sitzung, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)").unpack()[0]
# Absolute pointer positions need a stream of the monitor in the same session.
bild = rufen(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
             GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", kennung)},)), "(o)").unpack()[0]
strom = rufen(SC, bild, SC + ".Session", "RecordMonitor", GLib.Variant("(sa{sv})", ("Meta-0", {})), "(o)").unpack()[0]
rufen(RD, sitzung, RD + ".Session", "Start")
time.sleep(0.3)


def zeiger(x, y):
    rufen(RD, sitzung, RD + ".Session", "NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (strom, x, y)))


def klick(x, y):
    zeiger(x, y)
    time.sleep(0.1)
    for unten in (True, False):
        rufen(RD, sitzung, RD + ".Session", "NotifyPointerButton", GLib.Variant("(ib)", (272, unten)))
        time.sleep(0.05)
    time.sleep(0.2)


def dialog_offen():
    # A dialog of the portal lives as long as its request object on the portal's own connection;
    # clicking only then keeps the clicks off the windows below once it has been answered.
    try:
        xml = rufen("org.freedesktop.impl.portal.desktop.gnome", "/org/freedesktop/portal/desktop/request",
                    "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)").unpack()[0]
    except GLib.Error:
        return False
    return "<node name=" in xml


zeiger(1, 1)  # the first event after a new device is lost
print("BEREIT", flush=True)
if sys.argv[1] == "klick":
    for punkt in sys.argv[2:]:
        klick(*map(float, punkt.split(",")))
elif sys.argv[1] == "dialog":
    # GNOME's dialog is centred on the monitor: the monitor row, then Share or Cancel (their places
    # on a 1280x720 one, moved with the middle).
    breite, hoehe = map(int, sys.argv[3].split("x")) if len(sys.argv) > 3 else (1280, 720)
    dx, dy = (breite - 1280) / 2, (hoehe - 720) / 2
    punkte = [(640, 386), (852, 233)] if sys.argv[2] == "annehmen" else [(430, 233)]
    punkte = [(x + dx, y + dy) for x, y in punkte]
    offen_seit = None
    while True:
        if not dialog_offen():
            offen_seit = None
        elif offen_seit is None:
            offen_seit = time.monotonic()
        elif time.monotonic() - offen_seit > 0.5:  # its window is drawn a moment after the request
            # The pointer stays on the last button: away from the edges and points the picture tests look at.
            for p in punkte:
                klick(*p)
            offen_seit = time.monotonic()
        time.sleep(0.1)
