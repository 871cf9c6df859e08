// The settings record: everything the user can change, stored whole as its
// 102 bytes in the user profile under "TIRVASOL" / "SETTINGS".
#pragma once

#include "platform/api.h"

#pragma pack(push, 1)
struct COOKIESETTINGS {
    CHAR szFileName[82];  // NUL-terminated cookie file name
    USHORT fReverse;      // nonzero: sayings stored reversed
    USHORT fRandom;       // nonzero: random access, 0: sequential
    ULONG ulRefresh;      // refresh interval in milliseconds
    USHORT fMinutes;      // unit the dialog shows: 0 seconds, nonzero minutes
    POINTL ptlPos;        // frame's lower-left corner in screen coordinates
    USHORT fChanged;      // modified marker, stored with the record
};
#pragma pack(pop)

static_assert(sizeof(COOKIESETTINGS) == 102, "the stored record is 102 bytes");
static_assert(offsetof(COOKIESETTINGS, fReverse) == 82);
static_assert(offsetof(COOKIESETTINGS, fRandom) == 84);
static_assert(offsetof(COOKIESETTINGS, ulRefresh) == 86);
static_assert(offsetof(COOKIESETTINGS, fMinutes) == 90);
static_assert(offsetof(COOKIESETTINGS, ptlPos) == 92);
static_assert(offsetof(COOKIESETTINGS, fChanged) == 100);

// The live record and its two baselines; zero-initialised static storage.
extern COOKIESETTINGS setCurrent;
extern COOKIESETTINGS setAtStart;
extern COOKIESETTINGS setBeforeDlg;

// Writes the defaults into a record whose storage is zero, as the program
// does at start: "TIRVASOL.DAT", 10 s refresh, reversed, random, fChanged 1.
void SetDefaultSettings(COOKIESETTINGS* pset);

// The record's file name as a string in szName: the field up to its NUL. A
// stored field without a NUL ends before its last byte, which stays in the
// record as it was stored; the name is never read past the field.
void QueryFileName(const COOKIESETTINGS* pset, CHAR szName[82]);
