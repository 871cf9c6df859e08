// Loading the settings record at start and the save prompt at exit, on the
// program's anchor block.
#include "settings/persist.h"
#include "shell/shell.h"

BOOL LoadSettings(HWND hwndFrm) {
    // A longer stored value is not read at all; a shorter one is not used.
    BYTE abValue[sizeof(COOKIESETTINGS)];
    USHORT cbValue = sizeof abValue;

    if (!WinQueryProfileData(hab, PROFILE_APP, PROFILE_KEY, abValue, &cbValue)) return FALSE;
    if (!LoadSettingsRecord(abValue, cbValue, &setCurrent)) return FALSE;
    // The stored place is used as it is, even (0, 0); window coordinates are 16-bit.
    WinSetWindowPos(hwndFrm, NULLHANDLE, (SHORT)setCurrent.ptlPos.x, (SHORT)setCurrent.ptlPos.y, 0, 0, SWP_MOVE);
    return TRUE;
}

void SaveSettingsAtExit(HWND hwndClnt) {
    if (!SettingsDifferAtExit(&setCurrent, &setAtStart)) {
        setCurrent.fChanged = 0;
        return;
    }
    if (WinMessageBox(HWND_DESKTOP, hwndClnt, "Save current settings?", "TIRVASOL", 0, MB_YESNO | MB_ICONQUESTION) ==
        MBID_YES)
        WinWriteProfileData(hab, PROFILE_APP, PROFILE_KEY, &setCurrent, sizeof(COOKIESETTINGS));
}
