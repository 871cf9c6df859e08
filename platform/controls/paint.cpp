// Drawing helpers shared by the control classes.
#include "platform/controls/paint.h"

namespace tv::controls {

// ---------------------------------------------------------------- drawing helpers
RECTL Rect(LONG l, LONG b, LONG r, LONG t) { return RECTL{l, b, r, t}; }

RECTL Inset(const RECTL& rc, LONG d) { return Rect(rc.xLeft + d, rc.yBottom + d, rc.xRight - d, rc.yTop - d); }

RECTL ClientRect(HWND hwnd) {
    RECTL rc{};
    WinQueryWindowRect(hwnd, &rc);
    return rc;
}

// 1-pixel edges: top and left in one colour, bottom and right in the other.
void Edge(HPS hps, const RECTL& rc, uint32_t topLeft, uint32_t bottomRight) {
    FillRectArgb(hps, Rect(rc.xLeft, rc.yTop - 1, rc.xRight, rc.yTop), topLeft);
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xLeft + 1, rc.yTop), topLeft);
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xRight, rc.yBottom + 1), bottomRight);
    FillRectArgb(hps, Rect(rc.xRight - 1, rc.yBottom, rc.xRight, rc.yTop), bottomRight);
}

// The keyboard focus: a dotted outline.
void FocusRect(HPS hps, const RECTL& rc) {
    const LONG d = look::Scale();  // dots of d x d pixels, d apart
    for (LONG x = rc.xLeft; x < rc.xRight; x += 2 * d) {
        FillRectArgb(hps, Rect(x, rc.yBottom, x + d, rc.yBottom + d), look::Colors().text);
        FillRectArgb(hps, Rect(x, rc.yTop - d, x + d, rc.yTop), look::Colors().text);
    }
    for (LONG y = rc.yBottom; y < rc.yTop; y += 2 * d) {
        FillRectArgb(hps, Rect(rc.xLeft, y, rc.xLeft + d, y + d), look::Colors().text);
        FillRectArgb(hps, Rect(rc.xRight - d, y, rc.xRight, y + d), look::Colors().text);
    }
}

int TextWidth(std::string_view s) {
    Font* f = SystemFont();
    return f ? f->measure(s) : 0;
}

int FontHeight() {
    Font* f = SystemFont();
    return f ? f->height() : 0;
}

// One line through WinDrawText, so that every control text is recorded like
// the program's own drawing.
void Text(HPS hps, const std::string& s, RECTL rc, USHORT flags, LONG color) {
    if (s.empty()) return;
    GpiSetBackMix(hps, BM_LEAVEALONE);
    const SHORT cch = SHORT(std::min<size_t>(s.size(), 0x7FFF));
    WinDrawText(hps, cch, s.data(), &rc, color, CLR_BACKGROUND, flags);
}

// A filled circle as horizontal spans, centred at (cx, cy) with radius r.
void Disc(HPS hps, double cx, double cy, double r, uint32_t argb) {
    for (LONG y = LONG(cy - r); y <= LONG(cy + r); ++y) {
        const double dy = (y + 0.5) - cy;
        if (dy * dy > r * r) continue;
        double dx = 0;
        while ((dx + 0.5) * (dx + 0.5) + dy * dy <= r * r) dx += 0.5;
        FillRectArgb(hps, Rect(LONG(cx - dx + 0.5), y, LONG(cx + dx + 0.5), y + 1), argb);
    }
}

bool HasFocus(HWND hwnd) { return FocusWindow() == hwnd; }

}  // namespace tv::controls
