// The cookie source: the cookie file, the choice of a position, the extraction
// and drawing of one saying, and the pseudo-random generator. pick.cpp holds
// the pure part (file services only: PickCookie and what it uses), cookie.cpp
// the part that shows things (the open error box, the drawing of a show).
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
// The same open without a word to anyone: returns DosOpen's error (NO_ERROR
// when the file opened and *pulSize holds its size).
USHORT OpenCookie(PCSZ pszName, HFILE* phf, ULONG* pulSize);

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

// One show's saying, bytes in and saying out, without drawing: the position
// (random, or the sequential one, which fReset first puts back to 0), one
// read of the window there, the extraction and the reversal. When no
// complete line follows the position, the window is read again from offset
// 0 and the file's first saying taken, as a show from 0 would take it (and
// ulSeqPos ends where that show leaves it); without a complete line there
// either, the text is empty. achOut as for ExtractCookie; a failed read gives
// the out-of-cookies text. Moves ulSeqPos on as the show does.
void PickCookie(HFILE hf, ULONG ulSize, USHORT fReset, USHORT fRandom, USHORT fReverse, CHAR achOut[82]);

// One show: PickCookie with the live settings, then the saying drawn centred
// over the cleared client.
void ShowCookie(HWND hwnd, HPS hps, HFILE hf, ULONG ulSize, USHORT fReset);
