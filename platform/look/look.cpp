// The look's colour table and scale factor.
#include "platform/look/look.h"

#include <algorithm>
#include <cmath>

namespace tv::look {
namespace {

// Stays at 1.0, so lengths pass through unscaled, until SetScaleFromDpi is called; never falls
// below 1.0.
double g_factor = 1.0;

// Filled by position in the order of Palette's fields, as are the two palettes below. Reordering
// the fields would silently shift colours, since nearly all share one type. CLR_WHITE is an index
// for ColorOfIndex, not an ARGB value.
constexpr Palette kNormal{Argb(60, 60, 60),       Argb(0xDD, 0xDB, 0xD6),
                          Argb(0xFF, 0xFF, 0xFF), Argb(0x8A, 0x88, 0x84),
                          Argb(0x40, 0x40, 0x40), Argb(0x00, 0x00, 0x00),
                          Argb(0xFF, 0xFF, 0xFF), Argb(0x6E, 0x6C, 0x68),
                          Argb(0x2F, 0x5F, 0xB3), CLR_WHITE,
                          Argb(255, 255, 255),    Argb(0, 0, 0)};
// Every edge and mark in the text's colour, on one plain face.
constexpr uint32_t kBlack = Argb(0, 0, 0), kWhite = Argb(255, 255, 255);
constexpr Palette kBlackOnWhite{kBlack, kWhite, kBlack, kBlack,    kBlack, kBlack,
                                kWhite, kBlack, kBlack, CLR_WHITE, kWhite, kBlack};
constexpr Palette kWhiteOnBlack{kWhite, kBlack, kWhite, kWhite,    kWhite, kWhite,
                                kBlack, kWhite, kWhite, CLR_BLACK, kBlack, kWhite};
Contrast g_contrast = Contrast::Normal;

constexpr IconColors kNormalIcons{Argb(52, 101, 164), Argb(190, 40, 40), Argb(244, 196, 48), Argb(120, 84, 0), kWhite,
                                  Argb(30, 30, 30)};
constexpr IconColors kBlackOnWhiteIcons{kBlack, kBlack, kWhite, kBlack, kWhite, kBlack};
constexpr IconColors kWhiteOnBlackIcons{kWhite, kWhite, kBlack, kWhite, kBlack, kWhite};

}  // namespace

// At 144 dpi the factor is 1.5; 96 dpi or less, zero and negative values included, gives 1.0.
void SetScaleFromDpi(int dpi) { g_factor = dpi > 96 ? dpi / 96.0 : 1.0; }
double Factor() { return g_factor; }
int Scale() { return std::max(1, int(std::lround(g_factor))); }
// Each length is rounded by itself, so scaled parts need not add up to their scaled sum: at 1.5,
// Scaled(3) is 5 but Scaled(6) is 9.
int Scaled(int px) { return int(std::lround(px * g_factor)); }

Contrast ContrastOfTheme(std::string_view themeName) {
    const size_t colon = themeName.find(':');
    const std::string_view name = themeName.substr(0, colon);
    // Without a colon the variant must be set empty here, because npos + 1 wraps to 0 and would
    // take the whole name.
    const std::string_view variant = colon == std::string_view::npos ? std::string_view() : themeName.substr(colon + 1);
    // Tested before the variant, so "Adwaita:dark" stays Normal while "HighContrast:dark" gives
    // WhiteOnBlack. The match is case-sensitive.
    if (name.find("HighContrast") == std::string_view::npos) return Contrast::Normal;
    if (name.find("Inverse") != std::string_view::npos || variant == "dark") return Contrast::WhiteOnBlack;
    return Contrast::BlackOnWhite;
}

void SetContrast(Contrast contrast) { g_contrast = contrast; }
Contrast CurrentContrast() { return g_contrast; }

// The result refers to a constant palette, so a reference kept across SetContrast still shows the
// old look; call again after a change.
const Palette& Colors() {
    switch (g_contrast) {
    case Contrast::BlackOnWhite:
        return kBlackOnWhite;
    case Contrast::WhiteOnBlack:
        return kWhiteOnBlack;
    case Contrast::Normal:
        break;
    }
    return kNormal;
}

const IconColors& Icons() {
    switch (g_contrast) {
    case Contrast::BlackOnWhite:
        return kBlackOnWhiteIcons;
    case Contrast::WhiteOnBlack:
        return kWhiteOnBlackIcons;
    case Contrast::Normal:
        break;
    }
    return kNormalIcons;
}

// Only the background, neutral and default indices follow the contrast. The rest are fixed, which
// lets a palette's selectedText name the same white or black in every look.
uint32_t ColorOfIndex(LONG clr) {
    switch (clr) {
    case CLR_BACKGROUND:
        return Colors().background;
    case CLR_NEUTRAL:
    case CLR_DEFAULT:
        return Colors().neutral;
    case CLR_WHITE:
        return Argb(255, 255, 255);
    case CLR_BLACK:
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
    // An index not listed draws black, even in WhiteOnBlack, where the background is black too.
    default:
        return Argb(0, 0, 0);
    }
}

}  // namespace tv::look
