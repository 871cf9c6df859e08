// The settings dialog of a program run: finding it, and where its controls lie.
#include <gtest/gtest.h>

#include <map>

#include "platform/window/window.h"
#include "shell/shell.h"
#include "tests/support/program_run.h"

namespace tv::test {

HWND SettingsDialog() {
    const HWND top = tv::TopLevelOf(tv::FocusWindow());
    return top && top != hwndFrame ? top : NULLHANDLE;
}

POINTL DialogControlCentre(USHORT id) {
    static std::map<USHORT, POINTL> centres;
    if (centres.empty()) {
        Workspace ws;
        ws.writeCookieFile({"saying"});
        tv::headless::Script s;
        s.click(40, 6, 2).after(100);  // a point inside the client at the origin
        s.call([] {
            for (HWND h : tv::WindowChildren(SettingsDialog())) {
                RECTL rc{};
                WinQueryWindowRect(h, &rc);
                POINTL p{rc.xRight / 2, rc.yTop / 2};
                WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
                centres[WinQueryWindowUShort(h, QWS_ID)] = p;
            }
        });
        RunProgram(s);
    }
    auto it = centres.find(id);
    if (it == centres.end()) {
        ADD_FAILURE() << "no dialog control " << id;
        return {0, 0};
    }
    return it->second;
}

}  // namespace tv::test
