// The look's colour table and scale factor.
#include "platform/look/look.h"

namespace tv::look {
namespace {

// Keeps one scale factor for the whole program and maps colour indices to ARGB values.
// SetScaleFromDpi stores the factor and Scaled() in the header multiplies by it, so lengths
// computed before that call use 1.
int g_scale = 1;

}  // namespace

// Integer division keeps the factor whole: 191 dpi gives 1, 192 gives 2 and 287 still gives 2.
// Zero or negative input gives 1.
void SetScaleFromDpi(int dpi) { g_scale = dpi >= 192 ? dpi / 96 : 1; }
int Scale() { return g_scale; }

uint32_t ColorOfIndex(LONG clr) {
    switch (clr) {
    case CLR_BACKGROUND:
    case CLR_WHITE:
        return Argb(255, 255, 255);
    case CLR_NEUTRAL:
    case CLR_BLACK:
    case CLR_DEFAULT:
        return Argb(0, 0, 0);
    case CLR_BLUE:
        return Argb(0, 0, 255);
    case CLR_RED:
        return Argb(255, 0, 0);
    case CLR_PINK:
        return Argb(255, 0, 255);
    case CLR_GREEN:
        return Argb(0, 255, 0);
    case CLR_CYAN:
        return Argb(0, 255, 255);
    case CLR_YELLOW:
        return Argb(255, 255, 0);
    case CLR_DARKGRAY:
        return Argb(128, 128, 128);
    case 9:
        return Argb(0, 0, 128);  // dark blue
    case 10:
        return Argb(128, 0, 0);  // dark red
    case 11:
        return Argb(128, 0, 128);  // dark pink
    case 12:
        return Argb(0, 128, 0);  // dark green
    case 13:
        return Argb(0, 128, 128);  // dark cyan
    case 14:
        return Argb(128, 128, 0);  // brown
    case CLR_PALEGRAY:
        return Argb(204, 204, 204);
    // An unlisted index draws black, like CLR_DEFAULT, and is not reported.
    default:
        return Argb(0, 0, 0);
    }
}

}  // namespace tv::look
