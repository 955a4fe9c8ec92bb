#!/usr/bin/python3
# A known picture for Wayland tests: a fullscreen GTK window in four coloured quadrants that writes
# every key (modifier keys only as the state of others) and button it receives to standard output,
# one line each (with --bewegt the quadrants trade colours 30 times a second and a black band at the
# top left quadrant's left edge grows by a pixel each time, back to none after 96: a moving screen
# whose pictures do not repeat for about 13 s):
#   BEREIT <width>x<height>                       once it is drawn
#   TASTE name=<keyval name> text=<character or -> shift=<0|1> strg=<0|1>
#   KLICK knopf=<n> x=<x> y=<y>
#   FOKUS an|aus                                  with --fokus: the window got or lost the keyboard
#   TASTATUR da|weg                               with --tastatur: the seat gave or took the client's
#                                                 keyboard ("da" once the compositor has the client's
#                                                 request for it: keys sent after it reach the client)
#   ZEIGER da|weg                                 with --zeiger: the same for its pointer (clicks)
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

# Top left, top right, bottom left, bottom right (RGB 0..255); tests hold the same table.
FARBEN = [(220, 40, 40), (40, 180, 60), (40, 80, 220), (230, 200, 40)]


def zeile(text):
    print(text, flush=True)


def taste(_widget, ereignis):
    name = Gdk.keyval_name(ereignis.keyval) or ""
    if name.split("_")[0] in ("Shift", "Control", "Alt", "Meta", "Super", "ISO"):
        return True
    zeichen = Gdk.keyval_to_unicode(ereignis.keyval)
    text = chr(zeichen) if zeichen >= 0x21 else "-"
    shift = 1 if ereignis.state & Gdk.ModifierType.SHIFT_MASK else 0
    strg = 1 if ereignis.state & Gdk.ModifierType.CONTROL_MASK else 0
    zeile(f"TASTE name={name} text={text} shift={shift} strg={strg}")
    return True


def knopf(_widget, ereignis):
    if ereignis.type == Gdk.EventType.BUTTON_PRESS:
        zeile(f"KLICK knopf={ereignis.button} x={int(ereignis.x)} y={int(ereignis.y)}")
    return True


# Coloured by style sheet: no cairo binding needed.
stil = Gtk.CssProvider()
stil.load_from_data("".join(f".q{i} {{ background-color: rgb{f}; }}" for i, f in enumerate(FARBEN)).encode())
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), stil, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
raster = Gtk.Grid(row_homogeneous=True, column_homogeneous=True)
felder = []
for i in range(4):
    feld = Gtk.Box(hexpand=True, vexpand=True)
    feld.get_style_context().add_class(f"q{i}")
    raster.attach(feld, i % 2, i // 2, 1, 1)
    felder.append(feld)


band = Gtk.CssProvider()
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), band, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION + 1)
felder[0].get_style_context().add_class("band")


def weiterdrehen(schritt=[0]):
    for i, feld in enumerate(felder):
        feld.get_style_context().remove_class(f"q{(i + schritt[0]) % 4}")
        feld.get_style_context().add_class(f"q{(i + schritt[0] + 1) % 4}")
    schritt[0] += 1
    band.load_from_data(f".band {{ border-left: {schritt[0] % 97}px solid black; }}".encode())
    return True


if "--bewegt" in sys.argv:
    GLib.timeout_add(33, weiterdrehen)


def gezeigt(widget, _ereignis):
    # Reported once the frame is on screen, not when it is only mapped.
    GLib.timeout_add(500, lambda: zeile(f"BEREIT {widget.get_allocated_width()}x{widget.get_allocated_height()}")
                     and False)
    return False


fenster = Gtk.Window(title="vierfarben")
fenster.add(raster)
fenster.add_events(Gdk.EventMask.KEY_PRESS_MASK | Gdk.EventMask.BUTTON_PRESS_MASK)
fenster.connect("key-press-event", taste)
fenster.connect("button-press-event", knopf)
fenster.connect("map-event", gezeigt)
if "--fokus" in sys.argv:
    fenster.connect("focus-in-event", lambda *_: zeile("FOKUS an") and False)
    fenster.connect("focus-out-event", lambda *_: zeile("FOKUS aus") and False)
# With --tastatur and --zeiger: the seat's keyboard and pointer as they come and go. GdkSeat's
# signals leave out the devices a Wayland seat announces; the device manager tells.
GERAETE = {Gdk.InputSource.KEYBOARD: "TASTATUR", Gdk.InputSource.MOUSE: "ZEIGER"}
gemeldet = {q: name for q, name in GERAETE.items() if "--" + name.lower() in sys.argv}


def geraet(_verwalter, geraet, wort):
    name = gemeldet.get(geraet.get_source())
    if name is None:
        return
    if wort == "weg":
        zeile(f"{name} weg")
        return

    # The round trip makes the compositor take the request for the device first.
    def gemeldet_da():
        Gdk.Display.get_default().sync()
        zeile(f"{name} da")
        return False

    GLib.idle_add(gemeldet_da)


if gemeldet:
    verwalter = Gdk.Display.get_default().get_device_manager()
    verwalter.connect("device-added", geraet, "da")
    verwalter.connect("device-removed", geraet, "weg")
    # Those the seat had before the signals were connected.
    for schon in verwalter.list_devices(Gdk.DeviceType.SLAVE):
        geraet(verwalter, schon, "da")
fenster.connect("destroy", Gtk.main_quit)
# Without a window manager (a bare X server) fullscreen is not granted: the size does it there.
bildschirm = Gdk.Screen.get_default()
fenster.set_default_size(bildschirm.get_width(), bildschirm.get_height())
fenster.fullscreen()
fenster.show_all()
Gtk.main()
sys.exit(0)
