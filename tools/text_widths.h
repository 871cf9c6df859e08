// Widths of sayings as the program draws them, for `tirvasol-cookie check`.
//
// Measuring needs Pango, whose libraries take a few milliseconds to load; so
// that the other commands start fast, the measuring lives in a module of its
// own (tirvasol-text.so) that only check loads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

extern "C" {
// Opens the system font at `dpi` (as the program does: fontconfig's
// sans-serif at 10 points, or TIRVASOL_FONT). Returns the width in pixels of
// the program's window (the box of its sample line), or -1 with a sentence in
// `error`. `fontName` receives the font's name.
int tirvasol_text_open(int dpi, char* fontName, std::size_t fontNameSize, char* error, std::size_t errorSize);
// Width in pixels of the box of the drawn text (bytes as the program shows them).
int tirvasol_text_width(const char* bytes, std::size_t length);
}

namespace cookietool {

// The module, loaded on first use.
class TextWidths {
public:
    // False with a sentence in `why` when the module or a font is missing.
    bool open(std::string* why);
    int window() const { return window_; }
    const std::string& font() const { return font_; }
    int width(std::string_view text) const { return width_(text.data(), text.size()); }

private:
    int window_ = 0;
    std::string font_;
    int (*width_)(const char*, std::size_t) = nullptr;
};

}  // namespace cookietool
