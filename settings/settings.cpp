/*
 * Owns the shared records and extracts the file name with a bounded search.
 */
#include "settings/settings.h"

#include <cstring>

COOKIESETTINGS setCurrent;
COOKIESETTINGS setAtStart;
COOKIESETTINGS setBeforeDlg;

void QueryFileName(const COOKIESETTINGS* pset, CHAR szName[82]) {
    // At most 81 characters are copied, which leaves szName[81] for the NUL.
    const size_t cchMax = sizeof pset->szFileName - 1;
    const void* pNul = std::memchr(pset->szFileName, '\0', cchMax);
    const size_t cch = pNul ? size_t(static_cast<const CHAR*>(pNul) - pset->szFileName) : cchMax;
    std::memcpy(szName, pset->szFileName, cch);
    szName[cch] = '\0';
}
