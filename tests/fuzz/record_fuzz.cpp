// The stored settings value on any bytes of any length: only a whole record is
// taken, as stored; the name taken from it always ends inside its field, and
// the comparisons never read past it.
#include <cstdlib>
#include <cstring>

#include "settings/persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    COOKIESETTINGS before;
    std::memset(&before, 0x5A, sizeof before);
    std::memcpy(before.szFileName, "TIRVASOL.DAT", 13);
    COOKIESETTINGS rec = before;

    BYTE* copy = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    const bool ok = LoadSettingsRecord(copy, size, &rec);
    if (ok != (size == sizeof(COOKIESETTINGS))) std::abort();
    if (!ok && std::memcmp(&rec, &before, sizeof rec) != 0) std::abort();
    if (ok) {
        if (std::memcmp(&rec, copy, sizeof rec) != 0) std::abort();
        // The name: a prefix of the field, at most 81 characters, ended by a NUL.
        CHAR szName[82];
        std::memset(szName, 0x5A, sizeof szName);
        QueryFileName(&rec, szName);
        const size_t cch = std::strlen(szName);
        if (cch > 81 || std::memcmp(szName, rec.szFileName, cch) != 0) std::abort();
        if (cch < 81 && rec.szFileName[cch] != '\0') std::abort();
    }
    // Comparing against itself finds nothing; against the baseline, whatever it finds, safely.
    if (SettingsDifferAtExit(&rec, &rec) || SettingsDifferAfterDialog(&rec, &rec) || SettingsNameDiffers(&rec, &rec))
        std::abort();
    (void)SettingsDifferAtExit(&rec, &before);
    (void)SettingsDifferAfterDialog(&before, &rec);
    std::free(copy);
    return 0;
}
