// The cookie source's window part: opening the cookie file with the open
// error box, and one show drawn into the client.

#include "cookie/cookie.h"

#include <cstdio>

#include "settings/settings.h"

namespace {

CHAR achCookie[82];

}  // namespace

void OpenCookieFile(HFILE* phf, PCSZ pszName, ULONG* pulSize) {
    if (OpenCookie(pszName, phf, pulSize) != NO_ERROR) {
        // Which file and why, for whoever reads the program's stderr; the
        // box says neither.
        std::fprintf(stderr, "tirvasol: cannot open cookie file %s\n", DosDescribeOpenFailure());
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Sorry, Error opening Cookie file.", "Tirvasol", 0,
                      MB_OK | MB_ICONEXCLAMATION);
    }
}

void ShowCookie(HWND hwnd, HPS hps, HFILE hf, ULONG ulSize, USHORT fReset) {
    PickCookie(hf, ulSize, fReset, setCurrent.fRandom, setCurrent.fReverse, achCookie);

    RECTL rcl;
    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, CLR_BACKGROUND);
    GpiSetBackMix(hps, BM_OVERPAINT);
    WinDrawText(hps, -1, achCookie + 1, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER | DT_VCENTER);
}
