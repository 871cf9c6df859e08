// The cookie reader on any file bytes, from any position, in both storages and
// both access modes. The first five input bytes choose the mode, the storage
// and the starting position; the rest is the file. Checks: the extraction never
// reads past the bytes delivered (an exact-size copy under ASan), every drawn
// text is NUL-terminated and at most 80 characters, and sequential reading
// wraps to the start within one show per line feed of the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cookie/cookie.h"
#include "settings/settings.h"

namespace {
size_t drawn = 0;
}

// Drawing stand-ins: the show's text must be a short, terminated line.
BOOL WinQueryWindowRect(HWND, RECTL* prcl) {
    *prcl = RECTL{0, 0, 600, 16};
    return TRUE;
}
BOOL WinFillRect(HPS, const RECTL*, LONG) { return TRUE; }
BOOL GpiSetBackMix(HPS, LONG) { return TRUE; }
SHORT WinDrawText(HPS, SHORT cchText, const CHAR* pchText, RECTL*, LONG, LONG, USHORT) {
    if (cchText != -1) std::abort();
    const size_t len = strnlen(pchText, 81);
    if (len > 80) std::abort();
    ++drawn;
    return SHORT(len);
}
USHORT WinMessageBox(HWND, HWND, PCSZ, PCSZ, USHORT, USHORT) { return MBID_OK; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t flags = data[0];
    ULONG start;
    std::memcpy(&start, data + 1, 4);
    const uint8_t* file = data + 5;
    const size_t cbFile = size - 5;

    // The extraction alone, on an exact-size copy of what a read would deliver.
    const USHORT cbRead = USHORT(cbFile < 512 ? cbFile : 512);
    BYTE* window = static_cast<BYTE*>(std::malloc(cbRead ? cbRead : 1));
    if (cbRead) std::memcpy(window, file, cbRead);
    for (USHORT fReverse = 0; fReverse < 2; ++fReverse) {
        CHAR out[82];
        std::memset(out, 0x7F, sizeof out);
        (void)ExtractCookie(window, cbRead, fReverse, out);
        if (std::memchr(out + 1, 0, 81) == nullptr || std::strlen(out + 1) > 80) std::abort();
    }
    std::free(window);

    // Whole shows on a real file.
    int fd = memfd_create("cookie", 0);
    if (fd < 0) return 0;
    if (cbFile && write(fd, file, cbFile) != ssize_t(cbFile)) std::abort();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    hfCookie = 0xFFFF;
    ulFileSize = 0;
    OpenCookieFile(&hfCookie, path, &ulFileSize);
    if (hfCookie == 0xFFFF || ulFileSize != cbFile) std::abort();

    setCurrent.fRandom = flags & 1;
    setCurrent.fReverse = (flags >> 1) & 1;
    ulSeqPos = start;
    SeedRandom(USHORT(start));

    size_t lineFeeds = 0;
    for (size_t i = 0; i < cbFile; ++i) lineFeeds += file[i] == '\n';
    const size_t limit = lineFeeds + 2;
    drawn = 0;
    bool wrapped = false;
    for (size_t show = 0; show < limit && !wrapped; ++show) {
        ShowCookie(1, 1, hfCookie, ulFileSize, USHORT((flags >> 2) & 1 && show == 0));
        if (ulSeqPos == 0) wrapped = true;
        if (ulSeqPos >= ulFileSize && ulSeqPos != 0) std::abort();
    }
    if (drawn == 0) std::abort();
    // From any position, sequential reading comes back to the start.
    if (!setCurrent.fRandom && !wrapped) std::abort();

    DosClose(hfCookie);
    hfCookie = 0xFFFF;
    close(fd);
    return 0;
}
