// Decoding of pointer and icon resources in the bitmap-array pointer format:
// an optional "BA" array header, then a mask bitmap header ("CI", "CP", "IC"
// or "PT") whose 1-bit bitmap holds the XOR mask (lower half) and the AND
// mask (upper half), and for colour entries ("CI", "CP") a colour bitmap
// header with its colour table. Rows run bottom-up, padded to 4 bytes.
#pragma once

#include <string>

#include "platform/api.h"
#include "platform/graphics/canvas.h"

namespace tv {

// Decodes the first entry of `data` into `out` (ARGB, the pointer's own size,
// rows top-down). AND 1 / XOR 0 pels are transparent, AND 0 pels show the
// colour bitmap opaque (black or white by the XOR bit for monochrome
// entries), AND 1 / XOR 1 (inverting) pels show as opaque black.
// Every length and offset is checked against `size`; on damaged data the
// result is false, `out` is left unchanged and `error` says what is wrong.
bool DecodePointer(const BYTE* data, ULONG size, Canvas* out, std::string* error);

}  // namespace tv
