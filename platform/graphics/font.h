// Fonts: text measured and drawn through Pango with cairo, shared by every
// backend. A font is made from a description at a resolution; which font the
// system font is, is the look's choice (platform/look/system_font.h). Pango
// shapes every line (HarfBuzz), orders it (bidi), and takes each character
// the font lacks from an installed font that has it.
//
// Text arrives as bytes: sequences that form valid UTF-8 are shown as UTF-8,
// every other byte as its code page 437 character.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/textcodec.h"

namespace tv {

struct FaceRecord;

// The box of one line: it holds the line's logical extent (its advances,
// spaces included) and every pixel of its ink. Pixels; y up from the baseline.
struct TextExtents {
    int width = 0;    // box width
    int ascent = 0;   // box top above the baseline
    int descent = 0;  // box bottom below the baseline
    int originX = 0;  // where the line starts (its pen position), right of the box's left edge
};

// What the layout made of a line, for tests and diagnostics.
struct TextRun {
    std::string family;            // the font the run was shaped with
    int level = 0;                 // bidi embedding level (odd: right to left)
    std::vector<uint32_t> glyphs;  // glyph ids, in visual order
};
struct TextShape {
    int unknownGlyphs = 0;      // characters no installed font has (drawn as boxes)
    std::vector<TextRun> runs;  // in visual order, left to right
    std::vector<int> charX;     // centre of each character's cell, in logical order (pixels from the pen start)
    // Each character's cell, in logical order: its left edge from the pen
    // start and its width (a right-to-left character too has its left edge
    // here; marks that share a cluster share its width).
    struct Cell {
        int x = 0;
        int width = 0;
    };
    std::vector<Cell> cells;
};

class Font {
public:
    // Reads fontconfig's configuration and caches: the half of making the
    // first font that is the same at every resolution, for a thread that
    // starts before the display's resolution is known.
    static void Prepare();
    // A font from a Pango description ("Family[, Family...] [Size]"; 10 points
    // when no size is given). nullptr with a clear sentence when no installed
    // font has one of the families or the size is out of range.
    static std::unique_ptr<Font> Create(const std::string& description, int dpi, std::string* error);
    // The font of this description with its size times `factor`, 1 point at
    // least (a size given in pixels stays one in pixels), at the same
    // resolution; nullptr with a sentence as Create gives.
    std::unique_ptr<Font> Resized(double factor, std::string* error) const;

    // The record of this font (platform/graphics/face_record.h) with the
    // chooser's `context` and the hint `stack`, as text; empty when the face
    // it loaded cannot be made again without Pango, or the font is itself
    // recalled.
    std::string record(const std::string& context, bool stack = false) const;
    // The font of a record, when the record is fresh and made at `dpi`, and
    // its face opens; else nullptr and why. Lines the face lays out as Pango
    // would are measured and drawn with it alone, all else makes the font
    // in full at its first use (from the record's description); `stale` is
    // called then when that font is not the one recorded.
    static std::unique_ptr<Font> Recall(const FaceRecord& record, int dpi, std::function<void()> stale,
                                        std::string* why);
    // Whether the font is still the recalled face alone.
    bool recalled() const;
    // Whether a line measured or drawn so far is one the loaded face does not
    // lay out alone (a recalled font made in full for it, or a line a font
    // made in full would not have left to the face): the hint a record keeps
    // for the next start. The accessibility bridge's shape() and Resized()
    // do not count.
    bool neededStack() const;

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The font as chosen, e.g. "DejaVu Sans 10".
    const std::string& name() const;
    const std::string& family() const;  // of the font loaded
    double points() const;              // its size
    int dpi() const;

    // The line box of the font: it holds the ink of accented capitals and of
    // descenders, so a window sized to one line holds any other line of the
    // same width.
    int height() const;   // ascent + descent
    int ascent() const;   // pixels above the baseline
    int descent() const;  // pixels below the baseline
    int averageCharWidth() const;

    // The box of the decoded text: the font's line box, widened to whatever ink
    // of this text reaches beyond it (fallback fonts, stacked marks).
    TextExtents extents(std::string_view bytes) const;
    // Width of that box.
    int measure(std::string_view bytes) const;
    // Logical width alone (sum of advances), for placing underlines.
    int advance(std::string_view bytes) const;
    // Draws one line with its box's left edge at `left` and the font's line top
    // (the baseline minus ascent()) at `top`, pixel coordinates, clipped to
    // `clip` and the canvas.
    void draw(Canvas& canvas, int left, int top, std::string_view bytes, uint32_t argb, const PixRect& clip) const;

    TextShape shape(std::string_view bytes) const;

    struct Impl;
    struct Quick;

private:
    explicit Font(std::unique_ptr<Impl> impl);
    explicit Font(std::unique_ptr<Quick> quick);
    // The font in full, made now if it is not yet; nullptr when it cannot be.
    const Impl* full() const;
    struct QuickLine;
    // The line laid out by the recalled face into `out`, when it lays it out.
    bool quickLine(std::string_view bytes, QuickLine* out) const;
    mutable std::unique_ptr<Quick> quick_;
    mutable std::unique_ptr<Impl> impl_;
    mutable bool triedFull_ = false;
    mutable bool neededStack_ = false;  // of the recalled face's lines
};

}  // namespace tv
