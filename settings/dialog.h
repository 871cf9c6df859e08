// The settings dialog: its dialog procedure, the conversions of the refresh
// interval between the record and the dialog's text, and the routine the
// client window runs to open the dialog and apply its result.
#pragma once

#include "platform/api.h"

// Dialog procedure of the settings dialog (template IDD_SETTINGS).
MRESULT COOKIEDLGPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Opens the settings dialog modally for the client window `hwnd` and, when it
// ends with OK or Close, applies the changes: reopens the cookie file for a
// new name and restarts the refresh timer for a new interval or unit.
void RunSettingsDialog(HWND hwnd);

// The apply step alone: compares setCurrent with setBeforeDlg.
void ApplySettingsDialog(HWND hwnd);

// The interval text as a signed 32-bit number: leading spaces and tabs, one
// optional sign, decimal digits up to the first other character; 0 without
// digits. Overlong numbers wrap in 32 bits.
LONG IntervalFromText(PCSZ pszText);
// Milliseconds for a number of seconds (fMinutes 0) or minutes, in 32-bit
// unsigned arithmetic (a negative number wraps).
ULONG RefreshFromInterval(LONG lValue, USHORT fMinutes);
// The interval shown for a refresh period: whole seconds or minutes, in
// decimal, into a buffer of at least 11 bytes.
void IntervalText(ULONG ulRefresh, USHORT fMinutes, CHAR* pszBuffer, size_t cbBuffer);
