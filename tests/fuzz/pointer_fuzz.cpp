// The icon decoder on any bytes: refused with a reason, or decoded into an
// image of sane size without reading outside the buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/pointer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BYTE* copy = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    tv::Canvas image;
    std::string error;
    if (tv::DecodePointer(copy, ULONG(size), &image, &error)) {
        if (image.width() <= 0 || image.height() <= 0 || image.width() > 4096 || image.height() > 4096) std::abort();
    } else if (error.empty() || image.width() != 0) {
        std::abort();
    }
    std::free(copy);
    return 0;
}
