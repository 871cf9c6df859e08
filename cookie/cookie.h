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

// Takes the line after the first line feed of the bytes read, the way one
// show does: pbRead holds cbRead bytes (the count the read delivered),
// achOut receives byte 0 (a line-end byte, never drawn) and from byte 1 the
// NUL-terminated saying, at most 80 characters. Returns the advance of the
// sequential position; a value that makes any position wrap to 0 when no
// complete line follows the first line feed.
#define COOKIE_ADVANCE_WRAP 0xFFFFFFFFUL
ULONG ExtractCookie(const BYTE* pbRead, USHORT cbRead, USHORT fReverse, CHAR achOut[82]);

// The generator state starts at 1; SeedRandom(1) restores that start state.
void SeedRandom(USHORT usSeed);
USHORT NextRandom(void);
ULONG RandomPos(ULONG ulLow, ULONG ulHigh);
// The position RandomPos gives for the generator value r (0 .. 32767).
ULONG ScaleRandom(ULONG ulLow, ULONG ulHigh, USHORT r);

// One show: choose a position, read the window, extract and draw the saying.
void ShowCookie(HWND hwnd, HPS hps, HFILE hf, ULONG ulSize, USHORT fReset);
