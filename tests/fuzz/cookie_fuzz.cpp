// The cookie reader on any file bytes, from any position, in both storages and
// both access modes. The first five input bytes choose the mode, the storage
// and the starting position; the rest is the file. Checks: the extraction never
// reads past the bytes delivered (an exact-size copy under ASan), every drawn
// text is NUL-terminated and at most 80 characters, and sequential reading
// comes round to a position it had before within one show per line feed of
// the file (and three more).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cookie/cookie.h"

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
    if (OpenCookie(path, &hfCookie, &ulFileSize) != NO_ERROR || ulFileSize != cbFile) std::abort();

    const USHORT fRandom = flags & 1;
    const USHORT fReverse = (flags >> 1) & 1;
    ulSeqPos = start;
    SeedRandom(USHORT(start));

    size_t lineFeeds = 0;
    for (size_t i = 0; i < cbFile; ++i) lineFeeds += file[i] == '\n';
    // Every position a show leaves is 0 or one byte before or at a line
    // feed, so a pass that starts over comes to a position seen before
    // within one show per line feed and three more.
    const size_t limit = lineFeeds + 3;
    std::set<ULONG> seen = {ulSeqPos};
    bool repeated = false;
    for (size_t show = 0; show < limit && !repeated; ++show) {
        CHAR out[82];
        std::memset(out, 0x7F, sizeof out);
        PickCookie(hfCookie, ulFileSize, USHORT((flags >> 2) & 1 && show == 0), fRandom, fReverse, out);
        // The saying is a short, terminated line.
        if (std::memchr(out + 1, 0, 81) == nullptr || std::strlen(out + 1) > 80) std::abort();
        if (ulSeqPos >= ulFileSize && ulSeqPos != 0) std::abort();
        repeated = !seen.insert(ulSeqPos).second;
    }
    // From any position, sequential reading comes round again.
    if (!fRandom && !repeated) std::abort();

    DosClose(hfCookie);
    hfCookie = 0xFFFF;
    close(fd);
    return 0;
}
