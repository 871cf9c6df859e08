// The settings dialog: COOKIEDLGPROC fills the controls from setCurrent and
// writes them back on OK or Close; RunSettingsDialog opens it for the client
// window and applies what changed.
#include "settings/dialog.h"

#include <cstdio>
#include <cstring>

#include "cookie/cookie.h"
#include "resources/ids.h"
#include "settings/persist.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

// Only reads setCurrent; nothing is written back before AcceptDialog, so Cancel has nothing to
// undo.
void InitDialog(HWND hwnd) {
    CHAR szInterval[16];
    CHAR szName[82];

    // 80 characters and the NUL make the 81 bytes that AcceptDialog reads back.
    WinSendDlgItemMsg(hwnd, IDC_FILENAME, EM_SETTEXTLIMIT, MPFROMSHORT(80), 0);
    QueryFileName(&setCurrent, szName);
    WinSetDlgItemText(hwnd, IDC_FILENAME, szName);
    WinSendDlgItemMsg(hwnd, IDC_REFRESH, EM_SETTEXTLIMIT, MPFROMSHORT(10), 0);
    IntervalText(setCurrent.ulRefresh, setCurrent.fMinutes, szInterval, sizeof szInterval);
    WinSetDlgItemText(hwnd, IDC_REFRESH, szInterval);

    WinSendDlgItemMsg(hwnd, IDC_REVERSE, BM_SETCHECK, MPFROMSHORT(setCurrent.fReverse), 0);
    WinSendDlgItemMsg(hwnd, IDC_RANDOM, BM_SETCHECK, MPFROMSHORT(setCurrent.fRandom), 0);
    // One flag drives both buttons of a pair: fRandom 0 leaves Random unchecked and checks
    // Sequential.
    WinSendDlgItemMsg(hwnd, IDC_SEQUENTIAL, BM_SETCHECK, MPFROMSHORT(setCurrent.fRandom ? 0 : 1), 0);
    WinSendDlgItemMsg(hwnd, IDC_SECONDS, BM_SETCHECK, MPFROMSHORT(setCurrent.fMinutes ? 0 : 1), 0);
    WinSendDlgItemMsg(hwnd, IDC_MINUTES, BM_SETCHECK, MPFROMSHORT(setCurrent.fMinutes), 0);

    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, IDC_FILENAME));
}

// OK and Close: the controls' values go straight into setCurrent.
void AcceptDialog(HWND hwnd, USHORT usCommand) {
    CHAR szInterval[33];

    // 81 bytes at most, so the field's last byte is never written.
    WinQueryDlgItemText(hwnd, IDC_FILENAME, 81, setCurrent.szFileName);
    // The unit has to be known before the interval is converted below: "5" becomes 300000 ms with
    // minutes checked, 5000 ms with seconds.
    setCurrent.fMinutes = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_MINUTES, BM_QUERYCHECK, 0, 0));
    WinQueryDlgItemText(hwnd, IDC_REFRESH, sizeof szInterval, szInterval);
    setCurrent.ulRefresh = RefreshFromInterval(IntervalFromText(szInterval), setCurrent.fMinutes);
    setCurrent.fReverse = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_REVERSE, BM_QUERYCHECK, 0, 0));
    setCurrent.fRandom = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_RANDOM, BM_QUERYCHECK, 0, 0));
    setCurrent.fChanged = 1;
    // Both commands dismiss with 1, so after Close, too, RunSettingsDialog goes on to apply the
    // new values.
    WinDismissDlg(hwnd, 1);
    if (usCommand == IDC_CLOSE) WinSendMsg(hwndClient, WM_CLOSE, 0, 0);
}

}  // namespace

MRESULT COOKIEDLGPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        InitDialog(hwnd);
        // TRUE tells the dialog manager that the focus has already been set, so it does not move
        // it to the first control.
        return MRFROMSHORT(TRUE);

    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDC_OK:
        case IDC_CLOSE:
            AcceptDialog(hwnd, SHORT1FROMMP(mp1));
            return 0;
        case IDC_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void ApplySettingsDialog(HWND hwnd) {
    CHAR szName[82];

    if (!SettingsDifferAfterDialog(&setCurrent, &setBeforeDlg)) {
        setCurrent.fChanged = 0;
        return;
    }
    setCurrent.fChanged = 1;
    if (SettingsNameDiffers(&setCurrent, &setBeforeDlg)) {
        // Closed before the open call, which gets the address of the same variable; once that is
        // overwritten the old handle could not be closed.
        DosClose(hfCookie);
        QueryFileName(&setCurrent, szName);
        OpenCookieFile(&hfCookie, szName, &ulFileSize);
    }
    // Changing 60 seconds to 1 minute restarts the timer as well, although ulRefresh is 60000 both
    // times.
    if (setCurrent.fMinutes != setBeforeDlg.fMinutes || setCurrent.ulRefresh != setBeforeDlg.ulRefresh) {
        WinStopTimer(hab, hwnd, ID_TIMER);
        WinStartTimer(hab, hwnd, ID_TIMER, TimerPeriod(setCurrent.ulRefresh));
    }
}

void RunSettingsDialog(HWND hwnd) {
    // The copy has to be taken before the dialog opens, because AcceptDialog overwrites setCurrent
    // in place and ApplySettingsDialog needs the old values.
    std::memcpy(&setBeforeDlg, &setCurrent, sizeof setCurrent);
    if (WinDlgBox(HWND_DESKTOP, hwnd, COOKIEDLGPROC, 0, IDD_SETTINGS, nullptr) == 0) return;
    ApplySettingsDialog(hwnd);
}
