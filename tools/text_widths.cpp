// The measuring module of tirvasol-cookie: the program's own text code.
#include "tools/text_widths.h"

#include <cstdio>
#include <string>

#include "platform/look/system_font.h"

namespace {

// The line the program sizes its window to.
const char kSample[] = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";

// Set by tirvasol_text_open and read by tirvasol_text_width; a failed open leaves it null, even
// after an earlier success.
tv::Font* font = nullptr;

// Cuts to size - 1 bytes and ends with a zero, so a 250-byte name keeps 199 bytes in a 200-byte
// buffer; a null or zero-sized buffer is left alone.
void Copy(const std::string& s, char* out, std::size_t size) {
    if (out && size > 0) std::snprintf(out, size, "%s", s.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tirvasol_text_open(int dpi, char* fontName,
                                                                         std::size_t fontNameSize, char* error,
                                                                         std::size_t errorSize) {
    std::string why;
    font = tv::look::SystemFont(dpi, &why);
    if (!font) {
        Copy(why, error, errorSize);
        return -1;
    }
    Copy(font->name(), fontName, fontNameSize);
    return font->measure(kSample);
}

// The length is explicit, so the bytes need no closing zero; without an opened font the width is
// 0.
extern "C" __attribute__((visibility("default"))) int tirvasol_text_width(const char* bytes, std::size_t length) {
    return font ? font->measure(std::string_view(bytes, length)) : 0;
}
