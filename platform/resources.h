// The program's resource table (icons, dialog templates), as a linker would
// place a resource section: the program defines it, the platform serves it.
#pragma once

#include <cstddef>

#include "platform/api.h"

namespace tv {

struct ResourceEntry {
    USHORT type;  // RT_POINTER, RT_DIALOG, ...
    USHORT id;
    const BYTE* data;
    ULONG size;
};

}  // namespace tv

// Defined by the program (its resources module).
extern const tv::ResourceEntry tvResourceTable[];
extern const std::size_t tvResourceCount;
