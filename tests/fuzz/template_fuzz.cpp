// Dialog template parser on any bytes: refused with a reason, or parsed with
// every item inside the buffer and a consistent tree.
#include <cstdlib>
#include <string>

#include "platform/dialog/dlgtemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tv::DialogTemplate tpl;
    std::string error;
    // A copy of exactly `size` bytes, so any read past it is caught.
    BYTE* copy = static_cast<BYTE*>(std::malloc(size ? size : 1));
    for (size_t i = 0; i < size; ++i) copy[i] = data[i];
    const bool ok = tv::ParseDialogTemplate(copy, size, &tpl, &error);
    if (ok) {
        if (tpl.items.empty()) std::abort();
        for (size_t i = 0; i < tpl.items.size(); ++i) {
            const tv::DialogItem& item = tpl.items[i];
            if (i == 0 ? item.parent != -1 : (item.parent < 0 || size_t(item.parent) >= i)) std::abort();
            if (item.text.size() > size || item.className.size() > size) std::abort();
        }
    } else if (error.empty() || !tpl.items.empty()) {
        std::abort();
    }
    std::free(copy);
    return 0;
}
