// The stored settings value on any bytes of any length: only a whole record is
// taken, the name always ends inside its field, and the comparisons never read
// past it.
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
        if (std::memchr(rec.szFileName, 0, sizeof rec.szFileName) == nullptr) std::abort();
        // Everything but the name is taken over as stored.
        if (std::memcmp(reinterpret_cast<const BYTE*>(&rec) + 82, copy + 82, 20) != 0) std::abort();
    }
    // Comparing against itself finds nothing; against the baseline, whatever it finds, safely.
    if (SettingsDifferAtExit(&rec, &rec) || SettingsDifferAfterDialog(&rec, &rec) || SettingsNameDiffers(&rec, &rec))
        std::abort();
    (void)SettingsDifferAtExit(&rec, &before);
    (void)SettingsDifferAfterDialog(&before, &rec);
    std::free(copy);
    return 0;
}
