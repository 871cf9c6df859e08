// The system font: found through fontconfig ("sans-serif"), rendered with
// SDL2_ttf, shared by both backends. Text arrives as bytes: sequences that form
// valid UTF-8 are shown as UTF-8, every other byte as its code page 437 character.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/canvas.h"

namespace tv {

// Decodes drawing bytes into code points (valid UTF-8 as UTF-8, other bytes as CP437).
std::u32string DecodeText(std::string_view bytes);

class Font {
public:
    // The process-wide system font, loaded on first use at about 10 points.
    // nullptr when no usable font exists; `error` then holds a clear sentence.
    static Font* System(std::string* error);
    // Opens a font file (face `index`) at the same size as the system font;
    // nullptr with a clear sentence in `error` when it is not a usable font.
    static std::unique_ptr<Font> Open(const std::string& path, int index, std::string* error);

    virtual ~Font() = default;
    virtual int height() const = 0;   // line height in pixels
    virtual int ascent() const = 0;   // pixels above the baseline
    virtual int descent() const = 0;  // pixels below the baseline (positive)
    virtual int averageCharWidth() const = 0;
    // Advance width of the decoded text in pixels.
    virtual int measure(std::string_view bytes) const = 0;
    // Draws one line with its top edge at `top` and its left edge at `left`
    // (pixel coordinates), clipped to `clip`.
    virtual void draw(Canvas& canvas, int left, int top, std::string_view bytes, uint32_t argb,
                      const PixRect& clip) const = 0;
};

}  // namespace tv
