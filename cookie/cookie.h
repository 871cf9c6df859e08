// The cookie source: the cookie file, the choice of a position, the extraction
// and drawing of one saying, and the pseudo-random generator.
#pragma once

#include "platform/api.h"

// Open cookie file (0xFFFF when none) and the size taken when it was opened.
extern HFILE hfCookie;
extern ULONG ulFileSize;
// Sequential read position, a byte offset.
extern ULONG ulSeqPos;

// Opens the named file read-only and shared; on failure shows the open error
// box and leaves *phf at 0xFFFF and *pulSize untouched.
void OpenCookieFile(HFILE* phf, PCSZ pszName, ULONG* pulSize);

void SeedRandom(USHORT usSeed);
USHORT NextRandom(void);
ULONG RandomPos(ULONG ulLow, ULONG ulHigh);

// One show: choose a position, read the window, extract and draw the saying.
void ShowCookie(HWND hwnd, HPS hps, HFILE hf, ULONG ulSize, USHORT fReset);
