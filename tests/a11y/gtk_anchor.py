#!/usr/bin/python3
"""The comparison: a GTK 3 dialog with the same controls as the settings
dialog (the anchor), and the program, read by pyatspi on one private
session; prints a table of what each offers a screen reader.

Usage: gtk_anchor.py BINARY            (needs python3-gi and gir1.2-gtk-3.0)
       gtk_anchor.py --dialog          (the anchor dialog alone)"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))


def anchor_dialog():
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    win = Gtk.Dialog(title="Anchor - Fortune Cookie Thrower")
    box = win.get_content_area()
    grid = Gtk.Grid(column_spacing=8, row_spacing=6)
    box.add(grid)
    label = Gtk.Label(label="File name:")
    name = Gtk.Entry(text="TIRVASOL.DAT", max_length=80)
    label.set_mnemonic_widget(name)
    grid.attach(label, 0, 0, 1, 1)
    grid.attach(name, 1, 0, 2, 1)
    grid.attach(Gtk.CheckButton(label="Reverse characters"), 0, 1, 2, 1)
    grid.attach(Gtk.Button(label="Find File"), 2, 1, 1, 1)
    random = Gtk.RadioButton(label="Random")
    grid.attach(random, 0, 2, 1, 1)
    grid.attach(Gtk.RadioButton(label="Sequential", group=random), 1, 2, 1, 1)
    rlabel = Gtk.Label(label="Refresh rate:")
    refresh = Gtk.Entry(text="10", max_length=10)
    rlabel.set_mnemonic_widget(refresh)
    grid.attach(rlabel, 0, 3, 1, 1)
    grid.attach(refresh, 1, 3, 1, 1)
    win.add_button("Cancel", Gtk.ResponseType.CANCEL)
    ok = win.add_button("OK", Gtk.ResponseType.OK)
    ok.set_can_default(True)
    win.set_default_response(Gtk.ResponseType.OK)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    name.grab_focus()
    Gtk.main()


def main(binary):
    import atspi_test as t
    from harness import Desktop, Events, Session, application, atspi, child_with_role, pack_record, states, walk
    d = Desktop(binary, cookies=t.SAYINGS, record=pack_record(x=100, y=100, refresh=60000))
    rows = []
    try:
        d.start_xvfb()
        s = Session(d, True)
        pyatspi = atspi(d)
        events = Events(pyatspi, "window:activate", "window:deactivate", "focus:", "object:state-changed:focused")

        def measure(what, start, dialog):
            del events.seen[:]
            proc = start()
            app = application(d, pyatspi, proc.pid)
            dlg = child_with_role(d, app, "dialog", dialog)
            events.pump(1.5)
            r = {"who": what}
            r["activate at start"] = sum(1 for e in events.seen if e[0] == "window:activate")
            r["focus at start"] = sum(1 for e in events.seen if e[0] in ("focus:", "object:state-changed:focused") and e[1] in (0, 1))
            entries = [o for o in walk(dlg) if o.getRoleName() in ("entry", "text")]
            entry = entries[0]
            text = entry.queryText()
            ext = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
            r["char 0 extents"] = tuple(ext)
            r["offset at its centre"] = text.getOffsetAtPoint(ext[0] + ext[2] // 2, ext[1] + ext[3] // 2,
                                                              pyatspi.DESKTOP_COORDS)
            r["range 0-5 width"] = tuple(text.getRangeExtents(0, 5, pyatspi.DESKTOP_COORDS))[2]
            try:
                entries[-1].queryEditableText().setTextContents("123456789012")
                events.pump(0.5)
                r["EditableText set 12 chars in a 10-char field"] = entries[-1].queryText().getText(0, -1)
            except NotImplementedError:
                r["EditableText set 12 chars in a 10-char field"] = "no EditableText"
            ok = [o for o in walk(dlg) if o.getRoleName() == "push button" and o.name == "OK"][0]
            r["OK is default"] = "is default" in states(pyatspi, ok)
            other = subprocess.Popen(["xmessage", "-name", "other", "-title", "other", "other"], env=d.env)
            win = d.wait_for(lambda: d.find_window("other"), "xmessage")
            del events.seen[:]
            d.xdo("windowactivate" if d.window_manager_running() else "windowfocus", win)
            events.pump(1.5)
            r["deactivate when another program takes the focus"] = sum(
                1 for e in events.seen if e[0] == "window:deactivate")
            r["dialog still active then"] = "active" in states(pyatspi, dlg)
            other.kill()
            other.wait(5)
            proc.kill()
            proc.wait(5)
            return r

        def gtk_start():
            return subprocess.Popen([sys.executable, os.path.abspath(__file__), "--dialog"], env=d.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        rows.append(measure("GTK 3", gtk_start, "the anchor dialog"))

        def ours_start():
            d.start()
            d.keys("Menu")
            return d.proc

        rows.append(measure("Tirvasol", ours_start, "the settings dialog"))
        s.close()
    finally:
        d.close()
    keys = [k for k in rows[0] if k != "who"]
    print("| | " + " | ".join(r["who"] for r in rows) + " |")
    print("|---|" + "---|" * len(rows))
    for k in keys:
        print("| %s | %s |" % (k, " | ".join(str(r[k]) for r in rows)))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--dialog"]:
        anchor_dialog()
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit(__doc__)
