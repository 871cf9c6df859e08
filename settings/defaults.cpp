/*
 * Assigns every field except ptlPos, which keeps whatever the record held before the call.
 */
#include <cstring>

#include "settings/settings.h"

void SetDefaultSettings(COOKIESETTINGS* pset) {
    std::strcpy(pset->szFileName, "TIRVASOL.DAT");
    pset->ulRefresh = 10000;
    pset->fReverse = 1;
    pset->fRandom = 1;
    pset->fChanged = 1;
    pset->fMinutes = 0;
}
