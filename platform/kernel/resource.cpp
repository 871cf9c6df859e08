// Resources of the program's own module, served from its resource table.
#include "platform/resources.h"

BOOL DosGetResource2(HMODULE hmod, USHORT idType, USHORT idName, const BYTE** ppData, ULONG* pcb) {
    if (ppData) *ppData = nullptr;
    if (pcb) *pcb = 0;
    if (hmod != 0 || !ppData) return FALSE;  // only the program's own module exists
    for (std::size_t i = 0; i < tvResourceCount; ++i) {
        const tv::ResourceEntry& e = tvResourceTable[i];
        if (e.type == idType && e.id == idName) {
            *ppData = e.data;
            if (pcb) *pcb = e.size;
            return TRUE;
        }
    }
    return FALSE;
}
