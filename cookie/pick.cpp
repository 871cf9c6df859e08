// The cookie source's pure part: the pseudo-random generator, the choice of
// a position, the read window and the extraction of one saying. It calls the
// file services only (no window, no drawing, no box), so the cookie tool and
// the tests link it alone. All state is module-level; nothing is allocated.

#include <cstring>

#include "cookie/cookie.h"

HFILE hfCookie = 0xFFFF;
ULONG ulFileSize = 0;
ULONG ulSeqPos = 0;

namespace {

constexpr USHORT kReadWindow = 512;
constexpr USHORT kMaxSaying = 80;

BYTE achRead[kReadWindow];
ULONG ulRandState = 1;

// Shown in place of the read window when a read fails: LF, space, the
// sentence, space, LF (45 bytes), and the same bytes in reverse order.
const CHAR szOutOfCookies[] = "\n Me so soree, out of cookies at this time. \n";
const CHAR szOutOfCookiesRev[] = "\n .emit siht ta seikooc fo tuo ,eeros os eM \n";
static_assert(sizeof(szOutOfCookies) == 46 && sizeof(szOutOfCookiesRev) == 46);

// Index of the first LF in pb[from, cb), or cb when there is none.
USHORT FindLF(const BYTE* pb, USHORT from, USHORT cb) {
    if (from >= cb) return cb;
    const void* p = std::memchr(pb + from, '\n', size_t(cb - from));
    return p == nullptr ? cb : USHORT(static_cast<const BYTE*>(p) - pb);
}

}  // namespace

USHORT OpenCookie(PCSZ pszName, HFILE* phf, ULONG* pulSize) {
    USHORT usAction = 0;
    const USHORT rc =
        DosOpen(pszName, phf, &usAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
    if (rc != NO_ERROR) {
        *phf = 0xFFFF;
        return rc;
    }
    // The new pointer after a seek to the end is the file's size.
    DosChgFilePtr(*phf, 0, FILE_END, pulSize);
    return NO_ERROR;
}

void SeedRandom(USHORT usSeed) { ulRandState = usSeed; }

USHORT NextRandom(void) {
    ulRandState = ulRandState * 214013u + 2531011u;
    return USHORT((ulRandState >> 16) & 0x7FFF);
}

ULONG ScaleRandom(ULONG ulLow, ULONG ulHigh, USHORT r) {
    // The range size is taken in 64 bits: for the full range 0 .. 0xFFFFFFFF
    // (the size of a file of 4 GiB or more) a 32-bit count would wrap to 0
    // and every draw would give ulLow.
    const double c = 1.0 / 32767.0;
    uint64_t n = uint64_t(ulHigh) - ulLow + 1;
    double s = double(n) * c;
    double x = double(r) * s;
    uint64_t pos = uint64_t(ulLow) + uint64_t(x);
    return pos > ulHigh ? ulHigh : ULONG(pos);
}

ULONG RandomPos(ULONG ulLow, ULONG ulHigh) { return ScaleRandom(ulLow, ulHigh, NextRandom()); }

// The line is the bytes between the first LF (f) and the next LF (j); the
// byte just before j is its CR and is never drawn. Cases outside the file
// format are settled so that nothing past cbRead is looked at and a short
// NUL-terminated text always results:
// - no LF at all, or no second LF (the end of the file, a last saying
//   without CR LF, a line too long for the bytes read, no bytes read): an
//   empty text, and an advance that wraps the sequential position to 0
//   (PickCookie then reads again from offset 0);
// - LF LF (a line end without CR): an empty text; the advance reaches the
//   second LF, since stopping on the first would read the same LF LF at
//   every following show;
// - a saying over 80 characters: its first 80 characters are drawn.
ULONG ExtractCookie(const BYTE* pbRead, USHORT cbRead, USHORT fReverse, CHAR achOut[82]) {
    achOut[0] = '\0';
    achOut[1] = '\0';
    USHORT f = FindLF(pbRead, 0, cbRead);
    if (f >= cbRead) return COOKIE_ADVANCE_WRAP;
    USHORT j = FindLF(pbRead, USHORT(f + 1), cbRead);
    if (j >= cbRead) return COOKIE_ADVANCE_WRAP;
    if (j == f + 1) return j;

    // The saying is pbRead[f + 1 .. j - 2], possibly empty.
    USHORT cch = USHORT(j - 2 - f);
    if (cch > kMaxSaying) cch = kMaxSaying;
    if (fReverse) {
        achOut[0] = CHAR(pbRead[j - 1]);
        for (USHORT i = 0; i < cch; ++i) achOut[1 + i] = CHAR(pbRead[j - 2 - i]);
    } else {
        achOut[0] = CHAR(pbRead[f]);
        for (USHORT i = 0; i < cch; ++i) achOut[1 + i] = CHAR(pbRead[f + 1 + i]);
    }
    achOut[1 + cch] = '\0';
    return ULONG(j - 1);
}

namespace {

// One read of the window at ulPos into achRead; a failed read gives the
// out-of-cookies text in its place. Returns the bytes there.
USHORT ReadWindow(HFILE hf, ULONG ulPos, USHORT fReverse) {
    ULONG ulNewPtr = 0;
    DosChgFilePtr(hf, LONG(ulPos), FILE_BEGIN, &ulNewPtr);
    USHORT cbRead = 0;
    if (DosRead(hf, achRead, kReadWindow, &cbRead) != NO_ERROR) {
        const CHAR* psz = fReverse ? szOutOfCookiesRev : szOutOfCookies;
        for (USHORT i = 0; i < sizeof(szOutOfCookies); ++i) achRead[i] = BYTE(psz[i]);
        cbRead = sizeof(szOutOfCookies) - 1;
    }
    return cbRead > kReadWindow ? kReadWindow : cbRead;
}

}  // namespace

void PickCookie(HFILE hf, ULONG ulSize, USHORT fReset, USHORT fRandom, USHORT fReverse, CHAR achOut[82]) {
    if (fReset) ulSeqPos = 0;
    ULONG ulPos = fRandom ? RandomPos(0, ulSize) : ulSeqPos;

    ULONG ulAdvance = ExtractCookie(achRead, ReadWindow(hf, ulPos, fReverse), fReverse, achOut);
    if (ulAdvance == COOKIE_ADVANCE_WRAP) {
        // No complete line after the position (the last line, the end of the
        // file, a position beyond it): rather than an empty window, the show
        // is one from offset 0, which takes the file's first saying, and the
        // sequential position goes on from there. A file without a complete
        // line even there still shows the empty text.
        ulSeqPos = 0;
        ulAdvance = ExtractCookie(achRead, ReadWindow(hf, 0, fReverse), fReverse, achOut);
    }
    // The sum is taken without 32-bit overflow: near the top of a 4 GiB file
    // a wrapped sum would land on a small offset instead of starting over.
    uint64_t next = uint64_t(ulSeqPos) + ulAdvance;
    ulSeqPos = next >= ulSize ? 0 : ULONG(next);
}
