// The static control class (WC_STATIC): texts, group boxes, the icon, and
// the background and foreground rectangles and frames.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/paint.h"
#include "platform/graphics/pointer.h"

namespace tv::controls {
namespace {

// Creates and paints the static controls. Only an icon control puts anything in its state: at
// creation its window text is decoded as a resource id, the picture is loaded and the window is
// grown to fit. Painting then branches on the style's low seven bits and reads the text afresh
// from the window, so new text shows after a repaint, while the icon stays the one loaded at
// creation.
struct StaticState {
    Canvas icon;  // SS_ICON: the decoded icon at its shown size
    bool hasIcon = false;
};

// 2 x 2 box average with premultiplied alpha: the 64-pixel icon at 32 pixels.
Canvas HalveImage(const Canvas& src) {
    Canvas out(std::max(1, src.width() / 2), std::max(1, src.height() / 2), 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k steps right and bit 1 steps down, so the four passes cover one 2 x 2
                // block.
                const uint32_t p = src.at(2 * x + (k & 1), 2 * y + (k >> 1));
                const uint32_t pa = p >> 24;
                a += pa;
                r += ((p >> 16) & 0xFF) * pa;
                g += ((p >> 8) & 0xFF) * pa;
                b += (p & 0xFF) * pa;
            }
            // A fully transparent block stays at the canvas's initial 0, which also avoids
            // dividing by zero below.
            if (a == 0) continue;
            // Colour is divided by the summed alpha, so transparent pixels don't darken edges: one
            // opaque red pixel among three clear ones gives red 255 at alpha 255 / 4 = 63.
            out.set(x, y, Argb(uint8_t(r / a), uint8_t(g / a), uint8_t(b / a), uint8_t(a / 4)));
        }
    return out;
}

// Area average with premultiplied alpha to n x n pixels (n below the size):
// each pixel of the result covers src/n source pixels, partly at its edges.
Canvas ShrinkImage(const Canvas& src, int n) {
    Canvas out(n, n, 0);
    const double sx = double(src.width()) / n, sy = double(src.height()) / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double a = 0, r = 0, g = 0, b = 0, area = 0;
            for (int py = int(y * sy); py < int(std::ceil((y + 1) * sy)) && py < src.height(); ++py) {
                const double wy = std::min<double>(py + 1, (y + 1) * sy) - std::max<double>(py, y * sy);
                for (int px = int(x * sx); px < int(std::ceil((x + 1) * sx)) && px < src.width(); ++px) {
                    const double w = wy * (std::min<double>(px + 1, (x + 1) * sx) - std::max<double>(px, x * sx));
                    const uint32_t p = src.at(px, py);
                    const double pa = (p >> 24) * w;
                    a += pa;
                    r += ((p >> 16) & 0xFF) * pa;
                    g += ((p >> 8) & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                    area += w;
                }
            }
            if (a <= 0 || area <= 0) continue;
            out.set(x, y,
                    Argb(uint8_t(std::lround(r / a)), uint8_t(std::lround(g / a)), uint8_t(std::lround(b / a)),
                         uint8_t(std::lround(a / area))));
        }
    return out;
}

void LoadIcon(HWND hwnd, StaticState& st) {
    USHORT id = 0;
    if (!DialogTextResourceId(WindowText(hwnd), &id)) return;
    if (!SystemIcon(id, &st.icon)) {
        const BYTE* data = nullptr;
        ULONG cb = 0;
        if (!DosGetResource2(0, RT_POINTER, id, &data, &cb)) return;
        Canvas full;
        std::string err;
        if (!DecodePointer(data, cb, &full, &err)) return;
        // Shown at 32 pixels times the scale factor: halved at 1x, whole at
        // 2x, in between each pixel the average of the area it stands for.
        const int want = look::Scaled(32);
        if (full.width() >= 64 && want == full.width() / 2)
            st.icon = HalveImage(full);
        else if (full.width() > want)
            st.icon = ShrinkImage(full, want);
        else
            st.icon = full;
    }
    st.hasIcon = true;
    // Like any icon control, the window takes the icon's size, kept centred.
    RECTL rc{};
    WindowRect(hwnd, &rc);
    const LONG w = rc.xRight - rc.xLeft, h = rc.yTop - rc.yBottom;
    const LONG nw = std::max<LONG>(w, st.icon.width()), nh = std::max<LONG>(h, st.icon.height());
    if (nw != w || nh != h)
        WinSetWindowPos(hwnd, NULLHANDLE, SHORT(rc.xLeft - (nw - w) / 2), SHORT(rc.yBottom - (nh - h) / 2), SHORT(nw),
                        SHORT(nh), SWP_MOVE | SWP_SIZE);
}

void PaintStatic(HWND hwnd, HPS hps, const StaticState& st) {
    const ULONG style = WindowStyle(hwnd);
    const RECTL rc = ClientRect(hwnd);
    switch (style & 0x7F) {
    case SS_TEXT:
        FillRectArgb(hps, rc, look::Colors().face);
        Text(hps, WindowText(hwnd), rc, USHORT(style & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)));
        break;
    case SS_GROUPBOX: {
        // An etched frame whose top edge runs through the middle of the text.
        const std::string text = WindowText(hwnd);
        const LONG fh = FontHeight();
        const LONG top = rc.yTop - fh / 2;
        RECTL frame = Rect(rc.xLeft, rc.yBottom, rc.xRight, top + 1);
        Edge(hps, frame, look::Colors().shadow, look::Colors().highlight);
        Edge(hps, Inset(frame, 1), look::Colors().highlight, look::Colors().shadow);
        if (!text.empty()) {
            const LONG tx = rc.xLeft + look::kGroupTextInset, tw = TextWidth(text);
            FillRectArgb(hps, Rect(tx - 2, rc.yTop - fh, tx + tw + 2, rc.yTop), look::Colors().face);
            Text(hps, text, Rect(tx, rc.yTop - fh, tx + tw + 1, rc.yTop), DT_LEFT | DT_TOP);
        }
        break;
    }
    case SS_ICON:
        if (st.hasIcon) {
            const LONG x = (rc.xRight - st.icon.width()) / 2, y = (rc.yTop - st.icon.height()) / 2;
            DrawImage(hps, x, y, st.icon);
        }
        break;
    case SS_HALFTONERECT:
        FillRectArgb(hps, rc, look::Colors().face);
        FillHalftone(hps, rc, look::Colors().shadow);
        break;
    case SS_BKGNDRECT:
        FillRectArgb(hps, rc, look::Colors().face);
        break;
    case SS_BKGNDFRAME:
        FrameRect(hps, rc, 1, look::Colors().face);
        break;
    case SS_FGNDRECT:
        FillRectArgb(hps, rc, look::Colors().text);
        break;
    case SS_FGNDFRAME:
        FrameRect(hps, rc, 1, look::Colors().text);
        break;
    case SS_HALFTONEFRAME:
        FrameRect(hps, rc, 1, look::Colors().shadow);
        break;
    default:
        break;
    }
}

}  // namespace

MRESULT StaticProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<StaticState*>(WindowState(hwnd));
    switch (msg) {
    case WM_CREATE: {
        auto state = std::make_shared<StaticState>();
        if ((WindowStyle(hwnd) & 0x7F) == SS_ICON) LoadIcon(hwnd, *state);
        SetWindowState(hwnd, state);
        return 0;
    }
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        if (st) PaintStatic(hwnd, hps, *st);
        WinEndPaint(hps);
        return 0;
    }
    case TVM_TEXTCHANGED:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TVM_LOOKCHANGED:
        // An icon drawn by the platform is drawn again at the new scale, in
        // the new colours.
        if (st && (WindowStyle(hwnd) & 0x7F) == SS_ICON) LoadIcon(hwnd, *st);
        return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1DBLCLK:
        return MRFROMSHORT(TRUE);  // statics take neither the focus nor clicks
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace tv::controls

namespace tv {

// True only for exactly three bytes: 0xFF, then the id's low and high byte, so FF 2A 01 gives
// 0x012A, or 298. The BYTE casts matter where char is signed, as 0xFF would otherwise compare as
// -1. On false the id is left untouched, and a null id just tests the text.
bool DialogTextResourceId(const std::string& text, USHORT* id) {
    if (text.size() != 3 || BYTE(text[0]) != 0xFF) return false;
    if (id) *id = USHORT(BYTE(text[1]) | (USHORT(BYTE(text[2])) << 8));
    return true;
}

}  // namespace tv
