// The system font as the look chooses it: fontconfig's "sans-serif" at 10
// points at the display's resolution, unless TIRVASOL_FONT names another font
// ("Family Size", e.g. "Noto Sans 12"), made smaller when it is too large for
// the screen. The graphics layer makes a font from the description chosen.
#pragma once

#include <string>

#include "platform/graphics/font.h"

namespace tv::look {

// The font asked for when TIRVASOL_FONT names none, or one that cannot be made.
inline constexpr char kDefaultFont[] = "sans-serif 10";

// The room a window sized to one line of the system font may take: a line
// of kColumns lower-case letters (x) at most `width` pixels wide, the line
// box at most `height` tall; 0 bounds nothing.
struct FontFit {
    static constexpr int kColumns = 75;  // as long as the line a main window is sized to
    int width = 0;
    int height = 0;
};

// The process-wide system font for a display resolution (dots per inch) and
// a room, made on first use. nullptr when no usable font exists; `error` then
// holds a clear sentence. A TIRVASOL_FONT that cannot be made gives way to the
// default font, and a font too large for `fit` is made smaller until it fits;
// TakeFontNotice() then says so.
Font* SystemFont(int dpi, FontFit fit, std::string* error);
inline Font* SystemFont(int dpi, std::string* error) { return SystemFont(dpi, {}, error); }
inline Font* SystemFont(std::string* error) { return SystemFont(96, error); }

// The record of the last system font made in full, in
// $XDG_CACHE_HOME/tirvasol/face (~/.cache/tirvasol/face): while it is fresh,
// the next start makes the font again from it without reading fontconfig's
// configuration (Font::Recall). A cache only: one that is stale, malformed
// or missing is passed over and written anew. Used only once a program turns
// it on, before the first system font is made.
void RememberSystemFont(bool on);
// The path of the record; empty when neither variable gives one.
std::string SystemFontRecordPath();
// The half of making the system font that is the same at every resolution,
// for a thread that starts before the resolution is known: makes the font of
// a fresh record (at the resolution it was made at), else reads fontconfig's
// configuration.
void PrepareSystemFont();

// At the end of a run (never on the message loop: it reads and may write
// the record): when the record is still the fresh one of this run's first
// system font and its hint differs from what the run's lines needed (a line
// the face alone does not lay out), the record is written again with the
// hint the run found. A record that is missing or stale is left alone.
void KeepSystemFontHint();

// What the making of the system font set aside (empty when nothing), once: a
// sentence for standard error.
std::string TakeFontNotice();

}  // namespace tv::look
