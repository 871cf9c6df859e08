// Drawing in a presentation space: fills, images, text boxes and aligned
// text, in window coordinates (lower-left origin) onto the top-level canvas.
#include <cstring>

#include "platform/window/observer.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

// Turns drawing calls on a presentation space into pixel operations on the canvas of the top-level
// window that holds the target window. Calls that paint first resolve the handle into a window,
// its top-level window and a pixel clip, then convert their lower-left-origin rectangles, draw,
// and mark the top-level window dirty. Text drawing also records the text shown and one line's
// position, from which the character cells are later rebuilt.
struct Target {
    Window* w = nullptr;
    Window* top = nullptr;
    PresentationSpace* ps = nullptr;
    PixRect clip;  // PS clip in canvas pixels
};

// Fails when the space, its window or the top-level window can't be found, and callers then draw
// nothing. The clip is the space's own clip cut to the visible part of the window.
bool Resolve(HPS hps, Target* t) {
    t->ps = FindPS(hps);
    if (!t->ps) return false;
    t->w = WindowOf(t->ps->hwnd);
    if (!t->w) return false;
    t->top = WindowOf(TopLevelOf(t->w->hwnd));
    if (!t->top) return false;
    t->clip = ToPixels(t->w, Intersect(t->ps->clip, VisibleRect(t->w)));
    return true;
}

// Averages each colour channel, rounding down, and forces full opacity: channels 0x00 and 0xFF
// give 0x7F.
uint32_t Mix(uint32_t a, uint32_t b) {
    auto ch = [&](int sh) { return (((a >> sh) & 0xFF) + ((b >> sh) & 0xFF)) / 2; };
    return 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// A negative count means the text ends at its NUL; otherwise the count is an upper limit and an
// earlier NUL still ends it.
size_t TextLength(const CHAR* p, LONG cch) {
    if (!p) return 0;
    if (cch < 0) return std::strlen(p);
    return strnlen(p, size_t(cch));
}

}  // namespace
}  // namespace tv::win

namespace tv {
using namespace win;

void FillRectArgb(HPS hps, const RECTL& rcl, uint32_t argb) {
    Target t;
    if (!Resolve(hps, &t)) return;
    t.top->canvas.fillRect(ToPixels(t.w, rcl), argb, t.clip);
    t.top->dirty = true;
}

void FrameRect(HPS hps, const RECTL& rcl, int thickness, uint32_t argb) {
    Target t;
    if (!Resolve(hps, &t)) return;
    t.top->canvas.frameRect(ToPixels(t.w, rcl), thickness, argb, t.clip);
    t.top->dirty = true;
}

void FillHalftone(HPS hps, const RECTL& rcl, uint32_t argb) {
    Target t;
    if (!Resolve(hps, &t)) return;
    // Pixels are set one by one below, so the area is cut to the canvas first. The checkerboard
    // follows canvas coordinates, which keeps the pattern continuous across neighbouring fills.
    PixRect r = ToPixels(t.w, rcl).intersect(t.clip).intersect(t.top->canvas.bounds());
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (((x + y) & 1) == 0) t.top->canvas.set(x, y, argb);
    t.top->dirty = true;
}

void DrawImage(HPS hps, LONG x, LONG y, const Canvas& image) {
    Target t;
    if (!Resolve(hps, &t)) return;
    PixRect r = ToPixels(t.w, {x, y, x + image.width(), y + image.height()});
    t.top->canvas.blit(image, r.x, r.y, t.clip);
    t.top->dirty = true;
}

void DrawTextArgb(HPS hps, LONG x, LONG baselineY, std::string_view text, uint32_t argb) {
    Target t;
    if (!Resolve(hps, &t) || !SessionFont()) return;
    Font* f = SessionFont();
    // Callers give the baseline, but the font draws from the line's top; the empty rectangle below
    // just converts that one point to pixels.
    LONG top = baselineY + f->ascent();
    PixRect p = ToPixels(t.w, {x, top, x, top});
    f->draw(t.top->canvas, p.x, p.y, text, argb, t.clip);
    t.top->dirty = true;
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

BOOL GpiQueryTextBox(HPS hps, LONG cchString, const CHAR* pchString, LONG cptArray, POINTL* aptlPoints) {
    if (!FindPS(hps) || !aptlPoints || cptArray <= 0 || !SessionFont()) return FALSE;
    Font* f = SessionFont();
    // A negative count is raised to 0 here and measures as empty text, unlike in WinDrawText,
    // where it means NUL-terminated.
    const std::string_view text(pchString ? pchString : "", TextLength(pchString, std::max<LONG>(0, cchString)));
    // Relative to the start of the line on its baseline; the box holds the
    // line's advances and all of its ink.
    const TextExtents e = f->extents(text);
    // With originX 2, width 50, ascent 10 and descent 3, the box runs from -2 to 48 across and
    // from -3 to 10 upwards.
    const LONG l = -e.originX, r = e.width - e.originX, a = e.ascent, d = e.descent;
    const POINTL box[TXTBOX_COUNT] = {{l, a}, {l, -d}, {r, a}, {r, -d}, {f->advance(text), 0}};
    for (LONG i = 0; i < cptArray && i < TXTBOX_COUNT; ++i) aptlPoints[i] = box[i];
    return TRUE;
}

BOOL GpiErase(HPS hps) {
    PresentationSpace* ps = FindPS(hps);
    if (!ps) return FALSE;
    FillRectArgb(hps, ps->clip, look::ColorOfIndex(CLR_BACKGROUND));
    return TRUE;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
    if (!FindPS(hps) || !prcl) return FALSE;
    FillRectArgb(hps, *prcl, look::ColorOfIndex(lColor));
    return TRUE;
}

BOOL GpiSetBackMix(HPS hps, LONG lMixMode) {
    PresentationSpace* ps = FindPS(hps);
    if (!ps) return FALSE;
    ps->backMix = lMixMode;
    return TRUE;
}

namespace tv {

bool DrawnCharacterCells(HWND hwnd, std::string* text, std::vector<RECTL>* cells) {
    Window* w = WindowOf(hwnd);
    if (!w || !w->hasLine || !SessionFont()) return false;
    // Shapes the recorded line again, so the cells match the text as drawn, without its mnemonic
    // marker or the part broken off.
    const TextShape shape = SessionFont()->shape(w->lineText);
    if (text) *text = w->lineText;
    if (cells) {
        cells->clear();
        for (const TextShape::Cell& c : shape.cells)
            cells->push_back(
                {w->lineBox.xLeft + c.x, w->lineBox.yBottom, w->lineBox.xLeft + c.x + c.width, w->lineBox.yTop});
    }
    return true;
}

}  // namespace tv

// Returns how many bytes of the caller's string this line used up, so a caller can continue from
// there with the next line; 0 means failure or empty text.
SHORT WinDrawText(HPS hps, SHORT cchText, const CHAR* pchText, RECTL* prcl, LONG clrFore, LONG clrBack, USHORT rgfCmd) {
    Target t;
    if (!prcl || !Resolve(hps, &t) || !SessionFont()) return 0;
    Font* f = SessionFont();
    std::string_view raw(pchText ? pchText : "", TextLength(pchText, cchText));
    NotifyObserver([&](WindowObserver& o) { o.drawTextCalled(t.w->hwnd, raw, *prcl, rgfCmd); });
    // The default window procedure copies this on Ctrl+C; it is the whole passed text, with the
    // marker and whatever did not fit on the line.
    t.w->shownText.assign(raw);
    if (!(rgfCmd & DT_QUERYEXTENT)) NotifyObserver([&](WindowObserver& o) { o.textDrawn(t.w->hwnd, raw); });
    // Far-out coordinates are brought into a range where no sum overflows.
    auto clampc = [](LONG v) { return std::clamp<LONG>(v, -(1 << 24), 1 << 24); };
    RECTL rc{clampc(prcl->xLeft), clampc(prcl->yBottom), clampc(prcl->xRight), clampc(prcl->yTop)};

    // The mnemonic marker '~' is not drawn; the character after it is underlined.
    std::string text(raw);
    // Index into the text after the marker is removed: "E~xit" becomes "Exit" with index 1. A
    // marker at the very end underlines nothing.
    int mnemonic = -1;
    if (rgfCmd & DT_MNEMONIC) {
        size_t at = text.find('~');
        if (at != std::string::npos) {
            text.erase(at, 1);
            if (at < text.size()) mnemonic = int(at);
        }
    }
    size_t drawn = raw.size();
    const LONG rw = rc.xRight - rc.xLeft, rh = rc.yTop - rc.yBottom;
    if ((rgfCmd & DT_WORDBREAK) && f->measure(text) > rw) {
        // As many whole words as fit on the line (at least one).
        size_t best = 0;
        // Breaks only at spaces. If "one two three" has room for "one two", best goes 3, then 7,
        // and stops at 13; skipping the space makes it 8, where the next line starts.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ' ') {
                if (f->measure(std::string_view(text).substr(0, i)) <= rw || best == 0)
                    best = i;
                else
                    break;
            }
        }
        while (best < text.size() && text[best] == ' ') ++best;
        // The removed marker counts as a consumed byte if it stood before the break: "~File menu"
        // broken after "File " gives 5 + 1 = 6.
        drawn = std::min(raw.size(), best + (mnemonic >= 0 && size_t(mnemonic) < best ? 1 : 0));
        text.resize(std::min(best, text.size()));
    }
    const TextExtents ext = f->extents(text);
    const LONG w = ext.width, h = ext.ascent + ext.descent;
    LONG x = rc.xLeft;
    // Text wider than the rectangle gets a negative offset, so it overhangs both sides equally and
    // the clip cuts it.
    if (rgfCmd & DT_CENTER)
        x = rc.xLeft + (rw - w) / 2;
    else if (rgfCmd & DT_RIGHT)
        x = rc.xRight - w;
    LONG top = rc.yTop;
    if (rgfCmd & DT_VCENTER)
        top = rc.yTop - (rh - h) / 2;
    else if (rgfCmd & DT_BOTTOM)
        top = rc.yBottom + h;
    // Measuring ends here, before anything is painted; the caller's rectangle becomes the box of
    // the line's ink and advances.
    if (rgfCmd & DT_QUERYEXTENT) {
        *prcl = {x, top - h, x + w, top};
        return SHORT(drawn);
    }
    uint32_t fore = look::ColorOfIndex(clrFore), back = look::ColorOfIndex(clrBack);
    if (rgfCmd & DT_HALFTONE) fore = Mix(fore, back);
    PixRect clip = ToPixels(t.w, rc).intersect(t.clip);
    Canvas& c = t.top->canvas;
    if (rgfCmd & DT_ERASERECT) c.fillRect(ToPixels(t.w, rc), back, t.clip);
    // Only the first line drawn in a presentation space is recorded; later lines leave it alone.
    if (!t.ps->lineNoted) {
        t.ps->lineNoted = true;
        t.w->lineText = text;
        // The left edge is moved by originX to where the advances start, since the cell offsets
        // are added to it.
        t.w->lineBox = {x + ext.originX, top - h, x + ext.originX + f->advance(text), top};
        t.w->hasLine = true;
    }
    PixRect box = ToPixels(t.w, {x, top - h, x + w, top});
    if (t.ps->backMix == BM_OVERPAINT) c.fillRect(box, back, clip);
    // The font's line top lies below the box top when this line's ink rises higher.
    f->draw(c, box.x, box.y + ext.ascent - f->ascent(), text, fore, clip);
    if (mnemonic >= 0 && size_t(mnemonic) < text.size()) {
        // The underline starts after the advance of the preceding characters, is as wide as the
        // marked one, and lies one pixel below the baseline.
        int ux = ext.originX + f->advance(std::string_view(text).substr(0, size_t(mnemonic)));
        int uw = f->advance(std::string_view(text).substr(size_t(mnemonic), 1));
        c.fillRect({box.x + ux, box.y + ext.ascent + 1, uw, 1}, fore, clip);
    }
    t.top->dirty = true;
    return SHORT(drawn);
}
