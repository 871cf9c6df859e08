// Binary dialog templates: a bounds-checked parser. Any bytes are either
// refused with a reason or parsed without reading outside the given buffer.
// Item layout (30 bytes, little-endian): fsItemStatus, cChildren,
// cchClassName, offClassName, cchText, offText, flStyle (32-bit), x, y, cx,
// cy, id, offPresParams, offCtlData; the header is 14 bytes: cbTemplate,
// type, codepage, offadlgti, fsTemplateStatus, iItemFocus, coffPresParams.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/api.h"

namespace tv {

struct DialogItem {
    USHORT fsItemStatus = 0;
    USHORT cChildren = 0;
    USHORT classNumber = 0;  // predefined class number when className is empty
    std::string className;   // a class given by name
    std::string text;        // cchText bytes as stored (a resource reference stays raw)
    ULONG flStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    USHORT id = 0;
    USHORT offPresParams = 0xFFFF;
    USHORT offCtlData = 0xFFFF;  // within the template when not 0xFFFF; not interpreted
    int parent = -1;             // index of the parent item, -1 for the root
};

struct DialogTemplate {
    USHORT cbTemplate = 0;
    USHORT type = 0;
    USHORT codepage = 0;
    USHORT offadlgti = 0;
    USHORT fsTemplateStatus = 0;
    USHORT iItemFocus = 0xFFFF;
    USHORT coffPresParams = 0;
    std::vector<DialogItem> items;  // item 0 is the dialog frame, children follow in order
};

// Parses `size` bytes at `data`. On failure returns false, leaves `out`
// empty and puts a sentence saying what is wrong into `error`.
bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate* out, std::string* error);

}  // namespace tv
