/*
 * Accepts a stored record by its length alone and compares records field by field. The comparisons
 * build on each other, name into dialog into exit, so a field added to SettingsDifferAfterDialog
 * also counts at exit.
 */
#include "settings/persist.h"

#include <cstring>

bool LoadSettingsRecord(const void* pb, size_t cb, COOKIESETTINGS* pset) {
    if (!pb || !pset || cb != sizeof(COOKIESETTINGS)) return false;
    std::memcpy(pset, pb, sizeof(COOKIESETTINGS));
    return true;
}

BOOL SettingsNameDiffers(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2) {
    // A name without a NUL ends before the field's last byte.
    return std::strncmp(pset1->szFileName, pset2->szFileName, sizeof pset1->szFileName - 1) != 0;
}

BOOL SettingsDifferAfterDialog(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2) {
    return pset1->fReverse != pset2->fReverse || pset1->fRandom != pset2->fRandom ||
           pset1->fMinutes != pset2->fMinutes || pset1->ulRefresh != pset2->ulRefresh ||
           SettingsNameDiffers(pset1, pset2);
}

BOOL SettingsDifferAtExit(const COOKIESETTINGS* pset1, const COOKIESETTINGS* pset2) {
    // A frame that was only moved differs here, but not after the dialog.
    return SettingsDifferAfterDialog(pset1, pset2) || pset1->ptlPos.x != pset2->ptlPos.x ||
           pset1->ptlPos.y != pset2->ptlPos.y;
}
