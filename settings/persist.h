// Loading the settings record from the user profile at start and offering to
// save it at exit, plus the field comparisons that decide whether it changed.
#pragma once

#include <cstddef>

#include "platform/api.h"
#include "settings/settings.h"

// Where the record lives in the user profile.
#define PROFILE_APP "TIRVASOL"
#define PROFILE_KEY "SETTINGS"

// Copies a stored value into *pset when it is one whole record (exactly 102
// bytes) and returns true; any other length leaves *pset alone. The bytes are
// kept as stored, the name field's last byte too (see QueryFileName).
bool LoadSettingsRecord(const void* pb, size_t cb, COOKIESETTINGS* pset);

// The file names differ, compared up to the NUL or, without one, up to the
// field's last byte, letter case counting; bytes after the NUL are ignored.
BOOL SettingsNameDiffers(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// The exit comparison: name, fReverse, fRandom, fMinutes, ulRefresh and the
// position. fChanged is not compared.
BOOL SettingsDifferAtExit(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// The comparison after the dialog: as at exit but without the position.
BOOL SettingsDifferAfterDialog(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2);

// At window creation: reads the stored record into setCurrent and moves the
// frame to its position. FALSE, with setCurrent untouched, when there is no
// whole record stored.
BOOL LoadSettings(HWND hwndFrm);

// At window destruction: when setCurrent differs from setAtStart asks "Save
// current settings?" and on Yes stores all 102 bytes; otherwise marks the
// record unchanged.
void SaveSettingsAtExit(HWND hwndClnt);
