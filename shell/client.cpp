// The client window: sized to a sample line, it shows a new cookie at every
// timer tick and every repaint, and hands moves and the settings dialog on.
#include <cstring>
#include <ctime>

#include "cookie/cookie.h"
#include "settings/dialog.h"
#include "settings/interval.h"
#include "settings/persist.h"
#include "settings/settings.h"
#include "shell/shell.h"

HWND hwndFrame;
USHORT fFirstShow;

// 75 characters; the client area is made exactly as large as its text box.
static const CHAR szSample[] = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";
static_assert(sizeof(szSample) == 76);

void SizeToSample(HWND hwnd) {
    POINTL aptl[TXTBOX_COUNT] = {};
    RECTL rcl;
    HPS hps;
    HWND hwndFrm;

    hps = WinGetPS(hwnd);
    GpiQueryTextBox(hps, 75L, szSample, TXTBOX_COUNT, aptl);
    WinReleasePS(hps);

    rcl.xLeft = 0;
    rcl.yBottom = 0;
    rcl.xRight = aptl[TXTBOX_BOTTOMRIGHT].x - aptl[TXTBOX_BOTTOMLEFT].x;
    rcl.yTop = aptl[TXTBOX_TOPLEFT].y - aptl[TXTBOX_BOTTOMLEFT].y;

    // Grow the client rectangle by the frame's border; its left and bottom
    // edges come out negative, so the client's corner sits at the origin.
    hwndFrm = WinQueryWindow(hwnd, QW_PARENT, FALSE);
    WinCalcFrameRect(hwndFrm, &rcl, FALSE);
    WinSetWindowPos(hwndFrm, NULLHANDLE, (SHORT)rcl.xLeft, (SHORT)rcl.yBottom, (SHORT)(rcl.xRight - rcl.xLeft),
                    (SHORT)(rcl.yTop - rcl.yBottom), SWP_SIZE | SWP_MOVE);
}

MRESULT CLIENTWNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    HPS hps;
    CHAR szName[82];

    switch (msg) {
    case WM_CREATE:
        SizeToSample(hwnd);
        hwndFrame = WinQueryWindow(hwnd, QW_PARENT, FALSE);
        LoadSettings(hwndFrame);  // on success also moves the frame to the stored place
        NoteFramePlace();
        std::memcpy(&setAtStart, &setCurrent, sizeof(COOKIESETTINGS));
        QueryFileName(&setCurrent, szName);
        OpenCookieFile(&hfCookie, szName, &ulFileSize);
        SeedRandom((USHORT)(std::time(nullptr) & 0xFFFF));
        WinStartTimer(hab, hwnd, ID_TIMER, TimerPeriod(setCurrent.ulRefresh));
        fFirstShow = 1;
        return 0;

    case WM_DESTROY:
        WinStopTimer(hab, hwnd, ID_TIMER);
        FollowOutsideMove();
        SaveSettingsAtExit(hwnd);
        return 0;

    case WM_PAINT:
        hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        GpiErase(hps);
        ShowCookie(hwnd, hps, hfCookie, ulFileSize, fFirstShow);
        WinEndPaint(hps);
        return 0;

    case WM_TIMER:  // any timer id: every tick shows a new cookie
        hps = WinGetPS(hwnd);
        ShowCookie(hwnd, hps, hfCookie, ulFileSize, fFirstShow);
        fFirstShow = 0;
        WinReleasePS(hps);
        return 0;

    case WM_BUTTON1DOWN:
        MoveOnButton1Down(hwnd);
        return 0;

    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN:
        RunSettingsDialog(hwnd);
        return 0;

    case WM_CHAR:
        if (MoveOnChar(hwnd, mp1, mp2)) return 0;
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
