// Loading the settings record from the user profile at start and offering to
// save it at exit, plus the field comparisons that decide whether it changed.
#pragma once

#include <cstddef>

#include "platform/api.h"
#include "settings/settings.h"
#include "shell/shell.h"

// Where the record lives in the user profile.
#define PROFILE_APP "TIRVASOL"
#define PROFILE_KEY "SETTINGS"

// Copies a stored value into *pset when it is one whole record (exactly 102
// bytes) and returns true; any other length leaves *pset alone. The name field
// always ends with a NUL afterwards, so it is never read past.
bool LoadSettingsRecord(const void* pb, size_t cb, COOKIESETTINGS* pset);

// The file names differ, compared up to the NUL or the field's end, letter
// case counting; bytes after the NUL are ignored.
BOOL SettingsNameDiffers(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// The exit comparison: name, fReverse, fRandom, fMinutes, ulRefresh and the
// position. fChanged is not compared.
BOOL SettingsDifferAtExit(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// The comparison after the dialog: as at exit but without the position.
BOOL SettingsDifferAfterDialog(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// The two routines below use the program's anchor block and windows; they are
// defined here, inline, so that the settings code links without the shell.

// At window creation: reads the stored record into setCurrent and moves the
// frame to its position. FALSE, with setCurrent untouched, when there is no
// whole record stored.
inline BOOL LoadSettings(HWND hwndFrm) {
    // One byte more than a record, so that a longer stored value shows.
    BYTE abValue[sizeof(COOKIESETTINGS) + 1];
    USHORT cbValue = sizeof abValue;

    if (!WinQueryProfileData(hab, PROFILE_APP, PROFILE_KEY, abValue, &cbValue)) return FALSE;
    if (!LoadSettingsRecord(abValue, cbValue, &setCurrent)) return FALSE;
    // The stored place is used as it is, even (0, 0); window coordinates are 16-bit.
    WinSetWindowPos(hwndFrm, NULLHANDLE, (SHORT)setCurrent.ptlPos.x, (SHORT)setCurrent.ptlPos.y, 0, 0, SWP_MOVE);
    return TRUE;
}

// At window destruction: when setCurrent differs from setAtStart asks "Save
// current settings?" and on Yes stores all 102 bytes; otherwise marks the
// record unchanged.
inline void SaveSettingsAtExit(HWND hwndClnt) {
    if (!SettingsDifferAtExit(&setCurrent, &setAtStart)) {
        setCurrent.fChanged = 0;
        return;
    }
    if (WinMessageBox(HWND_DESKTOP, hwndClnt, "Save current settings?", "TIRVASOL", 0, MB_YESNO | MB_ICONQUESTION) ==
        MBID_YES)
        WinWriteProfileData(hab, PROFILE_APP, PROFILE_KEY, &setCurrent, sizeof(COOKIESETTINGS));
}
