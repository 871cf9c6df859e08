#!/usr/bin/env python3
"""Takes the README's screenshots from the real program on a private Xvfb:
the main window, the settings dialog, the save prompt and the open error.

usage: screenshots.py BINARY COOKIE_FILE OUT_DIR
e.g.   tests/desktop/screenshots.py build/tirvasol data/TIRVASOL.DAT docs
(desktop_helper is taken from TV_DESKTOP_HELPER, else from BINARY's build
folder)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, pack_record  # noqa: E402

REVERSE = (30, 79)  # the "Reverse characters" check box, in dialog units
CLOSE = (222, 13)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    binary, cookies, out = sys.argv[1:]
    os.environ.setdefault("TV_DESKTOP_HELPER",
                          os.path.join(os.path.dirname(os.path.abspath(binary)), "tests", "desktop", "desktop_helper"))
    with open(cookies, "rb") as f:
        data = f.read()
    os.makedirs(out, exist_ok=True)

    with Desktop(binary, files={"TIRVASOL.DAT": data}, record=pack_record(x=24, y=300)) as d:
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 50, "a saying", timeout=35)
        d.sync()
        d.save_png(os.path.join(out, "main-window.png"), d.geometry(win))

        x, y, w, h = d.geometry(win)
        d.click(x + w // 2, y + h // 2, button=3)
        dlg = d.wait_new_window("the settings dialog")
        d.sync(dlg)
        d.save_png(os.path.join(out, "settings-dialog.png"), d.geometry(dlg))

        d.click_dialog(dlg, *REVERSE)
        d.click_dialog(dlg, *CLOSE)
        box = d.wait_new_window("the save prompt")
        d.sync(box)
        d.save_png(os.path.join(out, "save-prompt.png"), d.geometry(box))
        d.keys("Tab", "Return")  # No
        d.wait_exit()

    with Desktop(binary) as d:
        d.start(wait_main=False)
        box = d.wait_new_window("the open error box")
        d.sync(box)
        d.save_png(os.path.join(out, "open-error.png"), d.geometry(box))
        d.keys("Return")


if __name__ == "__main__":
    main()
