// The settings dialog: its dialog procedure (the interval conversions are in
// settings/interval.h), and the routine the client window runs to open the
// dialog and apply its result.
#pragma once

#include "platform/api.h"
#include "settings/interval.h"

// Dialog procedure of the settings dialog (template IDD_SETTINGS).
MRESULT COOKIEDLGPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Opens the settings dialog modally for the client window `hwnd` and, when it
// ends with OK or Close, applies the changes: reopens the cookie file for a
// new name and restarts the refresh timer for a new interval or unit.
void RunSettingsDialog(HWND hwnd);

// The apply step alone: compares setCurrent with setBeforeDlg.
void ApplySettingsDialog(HWND hwnd);
