// The predefined control classes: WC_STATIC (texts, group boxes, the icon and
// the background rectangles and frames), WC_BUTTON (push buttons, auto check
// boxes, auto radio buttons) and WC_ENTRYFIELD (one line of editable text).
// They register themselves with the window manager at start-up.
#include "platform/controls/controls.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/dialog/dlgtemplate.h"
#include "platform/graphics/pointer.h"
#include "platform/wm/wm.h"

namespace tv {
namespace {

// ---------------------------------------------------------------- drawing helpers

RECTL Rect(LONG l, LONG b, LONG r, LONG t) { return RECTL{l, b, r, t}; }

RECTL ClientRect(HWND hwnd) {
    RECTL rc{};
    WinQueryWindowRect(hwnd, &rc);
    return rc;
}

// 1-pixel edges: top and left in one colour, bottom and right in the other.
void Edge(HPS hps, const RECTL& rc, uint32_t topLeft, uint32_t bottomRight) {
    // Right and top bounds are exclusive, so the top row is yTop - 1. The bottom and right lines
    // are drawn last and so own the two shared corners, lower left and upper right.
    FillRectArgb(hps, Rect(rc.xLeft, rc.yTop - 1, rc.xRight, rc.yTop), topLeft);
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xLeft + 1, rc.yTop), topLeft);
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xRight, rc.yBottom + 1), bottomRight);
    FillRectArgb(hps, Rect(rc.xRight - 1, rc.yBottom, rc.xRight, rc.yTop), bottomRight);
}

RECTL Inset(const RECTL& rc, LONG d) { return Rect(rc.xLeft + d, rc.yBottom + d, rc.xRight - d, rc.yTop - d); }

// The keyboard focus: a dotted outline.
void FocusRect(HPS hps, const RECTL& rc) {
    // Every second pixel is set: sides at 2 and 7 give dots at 2, 4 and 6.
    for (LONG x = rc.xLeft; x < rc.xRight; x += 2) {
        FillRectArgb(hps, Rect(x, rc.yBottom, x + 1, rc.yBottom + 1), kDlgText);
        FillRectArgb(hps, Rect(x, rc.yTop - 1, x + 1, rc.yTop), kDlgText);
    }
    for (LONG y = rc.yBottom; y < rc.yTop; y += 2) {
        FillRectArgb(hps, Rect(rc.xLeft, y, rc.xLeft + 1, y + 1), kDlgText);
        FillRectArgb(hps, Rect(rc.xRight - 1, y, rc.xRight, y + 1), kDlgText);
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
void Text(HPS hps, const std::string& s, RECTL rc, USHORT flags, LONG color = CLR_NEUTRAL) {
    if (s.empty()) return;
    // Only the glyphs are to be drawn, so the fill already painted beneath the text, such as the
    // selection bar, stays visible.
    GpiSetBackMix(hps, BM_LEAVEALONE);
    // The count is a signed 16-bit value; a longer text is cut at 32767 bytes instead of turning
    // negative.
    const SHORT cch = SHORT(std::min<size_t>(s.size(), 0x7FFF));
    WinDrawText(hps, cch, s.data(), &rc, color, CLR_BACKGROUND, flags);
}

// A filled circle as horizontal spans, centred at (cx, cy) with radius r.
void Disc(HPS hps, double cx, double cy, double r, uint32_t argb) {
    // Worked on a 13-pixel disc (centre 6.5, radius 6.5): rows 0 to 13 are tried, row 13 has its
    // centre 7 away and is skipped, and row 6 reaches dx = 6.5, which fills x from 0 up to 13.
    for (LONG y = LONG(cy - r); y <= LONG(cy + r); ++y) {
        const double dy = (y + 0.5) - cy;
        if (dy * dy > r * r) continue;
        double dx = 0;
        while ((dx + 0.5) * (dx + 0.5) + dy * dy <= r * r) dx += 0.5;
        FillRectArgb(hps, Rect(LONG(cx - dx + 0.5), y, LONG(cx + dx + 0.5), y + 1), argb);
    }
}

// Text kept in step with the window manager's copy of the window text.
std::string OwnText(HWND hwnd) { return WindowText(hwnd); }

bool HasFocus(HWND hwnd) { return FocusWindow() == hwnd; }

// ---------------------------------------------------------------- static

struct StaticState {
    Canvas icon;  // SS_ICON: the decoded icon at its shown size
    // Stays false when the text names no resource, the resource is missing or it cannot be
    // decoded; PaintStatic then draws nothing.
    bool hasIcon = false;
};

// 2 x 2 box average with premultiplied alpha: the 64-pixel icon at 32 pixels.
Canvas HalveImage(const Canvas& src) {
    Canvas out(std::max(1, src.width() / 2), std::max(1, src.height() / 2), 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                // k runs over the four source pixels: its low bit is the x offset, its high bit
                // the y offset.
                const uint32_t p = src.at(2 * x + (k & 1), 2 * y + (k >> 1));
                const uint32_t pa = p >> 24;
                a += pa;
                // Colours are weighted by alpha so that transparent pixels do not tint the edge:
                // one opaque red pixel among three clear ones gives red 255 at alpha 63, not a
                // darkened red.
                r += ((p >> 16) & 0xFF) * pa;
                g += ((p >> 8) & 0xFF) * pa;
                b += (p & 0xFF) * pa;
            }
            // Four clear pixels would divide by zero; the output pixel just stays transparent.
            if (a == 0) continue;
            out.set(x, y, Argb(uint8_t(r / a), uint8_t(g / a), uint8_t(b / a), uint8_t(a / 4)));
        }
    return out;
}

// The window text of an SS_ICON control names the icon's resource id instead of something to show.
// Any step that fails returns with the window unchanged and hasIcon false.
void LoadIcon(HWND hwnd, StaticState& st) {
    USHORT id = 0;
    if (!DialogTextResourceId(OwnText(hwnd), &id)) return;
    const BYTE* data = nullptr;
    ULONG cb = 0;
    if (!DosGetResource2(0, RT_POINTER, id, &data, &cb)) return;
    Canvas full;
    std::string err;
    if (!DecodePointer(data, cb, &full, &err)) return;
    st.icon = full.width() >= 64 ? HalveImage(full) : full;
    st.hasIcon = true;
    // Like any icon control, the window takes the icon's size, kept centred.
    RECTL rc{};
    WindowRect(hwnd, &rc);
    const LONG w = rc.xRight - rc.xLeft, h = rc.yTop - rc.yBottom;
    // The size only grows: a 20-pixel-wide control with a 32-pixel icon becomes 32 wide and moves
    // 6 to the left, while one 40 wide keeps its width.
    const LONG nw = std::max<LONG>(w, st.icon.width()), nh = std::max<LONG>(h, st.icon.height());
    if (nw != w || nh != h)
        WinSetWindowPos(hwnd, NULLHANDLE, SHORT(rc.xLeft - (nw - w) / 2), SHORT(rc.yBottom - (nh - h) / 2),
                        SHORT(nw), SHORT(nh), SWP_MOVE | SWP_SIZE);
}

void PaintStatic(HWND hwnd, HPS hps, const StaticState& st) {
    const ULONG style = WindowStyle(hwnd);
    const RECTL rc = ClientRect(hwnd);
    // The low seven bits hold the SS_ type; the DT_ alignment flags sit above them in the same
    // word, so SS_TEXT can pass them straight on.
    switch (style & 0x7F) {
    case SS_TEXT:
        FillRectArgb(hps, rc, kDlgFace);
        Text(hps, OwnText(hwnd), rc, USHORT(style & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)));
        break;
    case SS_GROUPBOX: {
        // An etched frame whose top edge runs through the middle of the text.
        const std::string text = OwnText(hwnd);
        const LONG fh = FontHeight();
        const LONG top = rc.yTop - fh / 2;
        RECTL frame = Rect(rc.xLeft, rc.yBottom, rc.xRight, top + 1);
        Edge(hps, frame, kDlgShadow, kDlgHighlight);
        Edge(hps, Inset(frame, 1), kDlgHighlight, kDlgShadow);
        if (!text.empty()) {
            const LONG tx = rc.xLeft + 6, tw = TextWidth(text);
            // Clears a gap in the frame, with 2 pixels to spare on each side, before the text goes
            // in; doing this before the frame would let the line run through the words.
            FillRectArgb(hps, Rect(tx - 2, rc.yTop - fh, tx + tw + 2, rc.yTop), kDlgFace);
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
        FillRectArgb(hps, rc, kDlgFace);
        FillHalftone(hps, rc, kDlgShadow);
        break;
    case SS_BKGNDRECT:
        FillRectArgb(hps, rc, kDlgFace);
        break;
    case SS_BKGNDFRAME:
        FrameRect(hps, rc, 1, kDlgFace);
        break;
    case SS_FGNDRECT:
        FillRectArgb(hps, rc, kDlgText);
        break;
    case SS_FGNDFRAME:
        FrameRect(hps, rc, 1, kDlgText);
        break;
    case SS_HALFTONEFRAME:
        FrameRect(hps, rc, 1, kDlgShadow);
        break;
    default:
        break;
    }
}

MRESULT StaticProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<StaticState*>(WindowState(hwnd));
    switch (msg) {
    case WM_CREATE: {
        auto state = std::make_shared<StaticState>();
        // LoadIcon may resize the window before its state is attached, so a message caused by that
        // finds st null and WM_PAINT has to test it. A later change of text does not load another
        // icon.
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
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1DBLCLK:
        return MRFROMSHORT(TRUE);  // statics take neither the focus nor clicks
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---------------------------------------------------------------- button

struct ButtonState {
    USHORT check = 0;
    bool pressed = false;   // drawn pushed in
    bool tracking = false;  // button 1 went down on it
    // Needed besides pressed, because the mouse sets pressed too, and only a Space that went down
    // here may click on its key-up.
    bool spaceDown = false;
};

USHORT ButtonKind(HWND hwnd) { return USHORT(WindowStyle(hwnd) & 0x000F); }

// Siblings from the group's first item (WS_GROUP) to the next group's.
std::vector<HWND> GroupOf(HWND hwnd) {
    const std::vector<HWND> sib = WindowChildren(WindowParent(hwnd));
    auto me = std::find(sib.begin(), sib.end(), hwnd);
    if (me == sib.end()) return {hwnd};
    auto first = me;
    while (first != sib.begin() && !(WindowStyle(*first) & WS_GROUP)) --first;
    // Starting at hwnd itself would give an empty group for an item that carries WS_GROUP.
    auto last = me + 1;
    while (last != sib.end() && !(WindowStyle(*last) & WS_GROUP)) ++last;
    return std::vector<HWND>(first, last);
}

// The one place where mouse, Space and BM_CLICK presses take effect. Only the auto kinds change
// their own mark; a push button leaves its state alone and tells its owner instead.
void Click(HWND hwnd, ButtonState& st, bool fPointer) {
    switch (ButtonKind(hwnd)) {
    case BS_AUTOCHECKBOX:
        st.check = st.check ? 0 : 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        break;
    case BS_AUTORADIOBUTTON:
        // The class is tested as well as the style, because the low style bits mean something else
        // in other classes: SS_BITMAP is 4, just like BS_AUTORADIOBUTTON.
        for (HWND other : GroupOf(hwnd))
            if (other != hwnd && WindowClassNumber(other) == WC_BUTTON_NUM &&
                ButtonKind(other) == BS_AUTORADIOBUTTON)
                WinSendMsg(other, BM_SETCHECK, MPFROMSHORT(0), 0);
        st.check = 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        break;
    case BS_PUSHBUTTON:
        WinPostMsg(WindowOwner(hwnd), WM_COMMAND, MPFROMSHORT(WindowId(hwnd)),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer ? TRUE : FALSE));
        break;
    default:
        break;
    }
}

void PaintButton(HWND hwnd, HPS hps, const ButtonState& st) {
    const RECTL rc = ClientRect(hwnd);
    const std::string text = OwnText(hwnd);
    const bool focus = HasFocus(hwnd);
    FillRectArgb(hps, rc, kDlgFace);
    const LONG fh = FontHeight();
    const LONG tw = TextWidth(text);
    switch (ButtonKind(hwnd)) {
    case BS_PUSHBUTTON: {
        RECTL face = rc;
        // A focused or default button gets a dark outline, and its face is drawn one pixel further
        // in so that the outline is not painted over.
        if (focus || (WindowStyle(hwnd) & BS_DEFAULT)) {
            FrameRect(hps, rc, 1, kDlgText);
            face = Inset(rc, 1);
        }
        if (st.pressed) {
            FrameRect(hps, face, 1, kDlgShadow);
        } else {
            Edge(hps, face, kDlgHighlight, kDlgDarkShadow);
            Edge(hps, Inset(face, 1), kDlgFace, kDlgShadow);
        }
        RECTL trc = rc;
        if (st.pressed) {
            trc.xLeft += 1;
            trc.xRight += 1;
            trc.yBottom -= 1;
            trc.yTop -= 1;
        }
        Text(hps, text, trc, DT_CENTER | DT_VCENTER);
        if (focus) FocusRect(hps, Inset(face, 3));
        break;
    }
    case BS_AUTOCHECKBOX:
    case BS_CHECKBOX:
    case BS_AUTORADIOBUTTON:
    case BS_RADIOBUTTON: {
        const bool radio = ButtonKind(hwnd) == BS_AUTORADIOBUTTON || ButtonKind(hwnd) == BS_RADIOBUTTON;
        const LONG h = rc.yTop - rc.yBottom;
        // At most 13 pixels and at least 7, otherwise two less than the height: a height of 20
        // gives 13, of 12 gives 10 and of 6 gives 7.
        const LONG box = std::min<LONG>(13, std::max<LONG>(7, h - 2));
        const LONG bx = rc.xLeft + 1, by = rc.yBottom + (h - box) / 2;
        const RECTL b = Rect(bx, by, bx + box, by + box);
        const uint32_t well = st.pressed ? kDlgFace : kDlgField;
        if (radio) {
            const double c = box / 2.0;
            Disc(hps, bx + c, by + c, c, kDlgShadow);
            // Painted over the larger disc, leaving a ring one pixel wide around the well.
            Disc(hps, bx + c, by + c, c - 1, well);
            if (st.check) Disc(hps, bx + c, by + c, c - 3.5, kDlgText);
        } else {
            FillRectArgb(hps, b, well);
            Edge(hps, b, kDlgShadow, kDlgHighlight);
            Edge(hps, Inset(b, 1), kDlgDarkShadow, kDlgFace);
            if (st.check) {
                // A tick: a short stroke down to the right, a long one up.
                const LONG ox = bx + 3, oy = by + box / 2;
                for (LONG i = 0; i < 3; ++i)
                    FillRectArgb(hps, Rect(ox + i, oy - i - 1, ox + i + 1, oy - i + 2), kDlgText);
                // The long stroke's length follows the box: 13 gives 5 columns, 10 gives 2.
                for (LONG i = 0; i < box - 8; ++i)
                    FillRectArgb(hps, Rect(ox + 3 + i, oy - 2 + i, ox + 4 + i, oy + 1 + i), kDlgText);
            }
        }
        const LONG tx = bx + box + 5;
        const RECTL trc = Rect(tx, rc.yBottom, rc.xRight, rc.yTop);
        Text(hps, text, trc, DT_LEFT | DT_VCENTER);
        if (focus) {
            const LONG ty = rc.yBottom + (h - fh) / 2;
            FocusRect(hps, Rect(tx - 2, std::max(rc.yBottom, ty - 1), std::min(rc.xRight, tx + tw + 2),
                                std::min(rc.yTop, ty + fh + 1)));
        }
        break;
    }
    default:
        Text(hps, text, rc, DT_CENTER | DT_VCENTER);
        break;
    }
}

bool PointIn(HWND hwnd, MPARAM mp) {
    const LONG x = SHORT(SHORT1FROMMP(mp)), y = SHORT(SHORT2FROMMP(mp));
    const RECTL rc = ClientRect(hwnd);
    return x >= rc.xLeft && x < rc.xRight && y >= rc.yBottom && y < rc.yTop;
}

MRESULT ButtonProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<ButtonState*>(WindowState(hwnd));
    if (!st && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE:
        SetWindowState(hwnd, std::make_shared<ButtonState>());
        return 0;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        PaintButton(hwnd, hps, *st);
        WinEndPaint(hps);
        return 0;
    }
    case BM_SETCHECK: {
        const USHORT old = st->check;
        st->check = SHORT1FROMMP(mp1) ? 1 : 0;
        if (old != st->check) WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(old);
    }
    case BM_QUERYCHECK:
        return MRFROMSHORT(st->check);
    case BM_CLICK:
        Click(hwnd, *st, false);
        return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
        // A disabled button swallows the press: no focus, capture or redraw follows.
        if (WindowStyle(hwnd) & WS_DISABLED) return MRFROMSHORT(TRUE);
        WinSetFocus(HWND_DESKTOP, hwnd);
        st->tracking = st->pressed = true;
        // Without the capture a release outside the button would go elsewhere, and the button
        // would stay pushed in.
        SetCapture(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case WM_MOUSEMOVE:
        if (st->tracking && st->pressed != PointIn(hwnd, mp1)) {
            st->pressed = !st->pressed;
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return MRFROMSHORT(TRUE);
    case WM_BUTTON1UP:
        if (st->tracking) {
            // The flags and the capture are reset before Click, so whatever the click sets off
            // finds the button at rest.
            st->tracking = st->pressed = false;
            if (CaptureWindow() == hwnd) SetCapture(NULLHANDLE);
            WinInvalidateRect(hwnd, nullptr, FALSE);
            // Letting go outside the button gives up the press.
            if (PointIn(hwnd, mp1)) Click(hwnd, *st, true);
        }
        return MRFROMSHORT(TRUE);
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        if ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE && !(fs & (KC_ALT | KC_CTRL))) {
            if (!(fs & KC_KEYUP)) {
                st->spaceDown = st->pressed = true;
            } else if (st->spaceDown) {
                st->spaceDown = st->pressed = false;
                Click(hwnd, *st, false);
            }
            WinInvalidateRect(hwnd, nullptr, FALSE);
            return MRFROMSHORT(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SETFOCUS:
        // Losing the focus drops a Space press; a mouse press stays.
        if (!SHORT1FROMMP(mp2) && st->spaceDown) {
            st->spaceDown = false;
            st->pressed = st->tracking;
        }
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TVM_TEXTCHANGED:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---------------------------------------------------------------- entry field

constexpr LONG kFieldMargin = 3;  // ES_MARGIN: a 1-pixel border and 2 pixels of space
constexpr size_t kMaxLimit = 0x7FFF;

// The model holds the text, caret and selection; the window manager holds its own copy of the
// text. Sync brings outside changes into the model and Publish sends the model's edits out, with
// synced as the common reference.
struct EntryState {
    EditModel model;
    std::string synced;   // the window text as last seen, to notice outside changes
    std::string pending;  // bytes of a UTF-8 character still arriving
    LONG scroll = 0;      // pixels of text scrolled out at the left
    bool selecting = false;
};

LONG Inner(HWND hwnd) { return (WindowStyle(hwnd) & ES_MARGIN) ? kFieldMargin : 1; }

// Writes the model's text back as the window text.
void Publish(HWND hwnd, EntryState& st) {
    if (st.synced != st.model.text()) {
        // Updated before the window text is set, so that if the call comes back into EntryProc,
        // Sync sees no difference and leaves the caret and the change mark alone.
        st.synced = st.model.text();
        WinSetWindowText(hwnd, st.synced.c_str());
    }
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Takes a text set from outside (WinSetWindowText, WinSetDlgItemText).
void Sync(HWND hwnd, EntryState& st) {
    const std::string now = WindowText(hwnd);
    if (now == st.synced) return;
    st.model.setText(now);
    // A text set by the program is no edit by the user, so the mark that EM_QUERYCHANGED reads is
    // dropped.
    st.model.takeChanged();
    st.scroll = 0;
    // Makes Publish see a difference, so whatever non-empty text the model now holds is written
    // back even if it equals the window's.
    st.synced.clear();
    Publish(hwnd, st);
}

// Keeps the caret inside the visible part of the field.
void ScrollToCaret(HWND hwnd, EntryState& st) {
    if (!(WindowStyle(hwnd) & ES_AUTOSCROLL)) {
        st.scroll = 0;
        return;
    }
    const RECTL rc = ClientRect(hwnd);
    // One pixel beyond the two margins is kept for the caret: a 100-pixel field with ES_MARGIN
    // leaves 100 - 6 - 1 = 93.
    const LONG width = std::max<LONG>(1, rc.xRight - rc.xLeft - 2 * Inner(hwnd) - 1);
    const std::string& t = st.model.text();
    const LONG cx = TextWidth(std::string_view(t).substr(0, st.model.caret()));
    const LONG total = TextWidth(t);
    // With a width of 93, a caret at 120 scrolls the text by 27, just enough to bring it to the
    // right end.
    if (cx - st.scroll > width) st.scroll = cx - width;
    if (cx < st.scroll) st.scroll = cx;
    // After a deletion this pulls the text back, so no empty room is left on the right while text
    // is hidden on the left.
    st.scroll = std::clamp<LONG>(st.scroll, 0, std::max<LONG>(0, total - width));
}

// The text position nearest to x (window coordinates).
size_t PosFromX(HWND hwnd, const EntryState& st, LONG x) {
    const std::string& t = st.model.text();
    const LONG rel = x - Inner(hwnd) + st.scroll;
    size_t best = 0, p = 0;
    LONG prevW = 0;
    while (p < t.size()) {
        // Steps over whole UTF-8 characters, so that the result does not fall inside one. The step
        // must be at least 1 or the loop would not end.
        const size_t n = p + Utf8SequenceLength(t, p);
        const LONG w = TextWidth(std::string_view(t).substr(0, n));
        // A click goes to the nearer side of a character: one spanning 10 to 18 splits at 14. Past
        // the last character, best is the text's end.
        if (rel < (prevW + w) / 2) break;
        best = n;
        prevW = w;
        p = n;
    }
    return best;
}

void PaintEntry(HWND hwnd, HPS hps, EntryState& st) {
    const RECTL rc = ClientRect(hwnd);
    const LONG m = Inner(hwnd);
    const bool focus = HasFocus(hwnd);
    FillRectArgb(hps, rc, kDlgField);
    const std::string& t = st.model.text();
    const LONG fh = FontHeight();
    const LONG x0 = rc.xLeft + m - st.scroll;
    const LONG ty = rc.yBottom + (rc.yTop - rc.yBottom - fh) / 2;
    const RECTL line = Rect(x0, ty, x0 + TextWidth(t) + 2, ty + fh);
    Text(hps, t, line, DT_LEFT | DT_BOTTOM);
    // The selection shows only with the focus, though the model keeps it. The selected part is
    // painted a second time over the normal text: a bar first, then the same bytes in white.
    if (focus && st.model.hasSelection()) {
        const size_t a = st.model.selStart(), b = st.model.selEnd();
        const LONG xa = x0 + TextWidth(std::string_view(t).substr(0, a));
        const LONG xb = x0 + TextWidth(std::string_view(t).substr(0, b));
        FillRectArgb(hps, Rect(xa, ty, xb, ty + fh), kDlgSelection);
        Text(hps, t.substr(a, b - a), Rect(xa, ty, xb + 2, ty + fh), DT_LEFT | DT_BOTTOM, CLR_WHITE);
    }
    // The margin is painted last, so scrolled text never shows outside it.
    FillRectArgb(hps, Rect(rc.xLeft, rc.yBottom, rc.xLeft + m, rc.yTop), kDlgField);
    FillRectArgb(hps, Rect(rc.xRight - m, rc.yBottom, rc.xRight, rc.yTop), kDlgField);
    if (WindowStyle(hwnd) & ES_MARGIN) {
        // Drawn after the margin strips, which would otherwise erase the border.
        Edge(hps, rc, kDlgShadow, kDlgHighlight);
    }
    if (focus) {
        const LONG cx = x0 + TextWidth(std::string_view(t).substr(0, st.model.caret()));
        if (cx >= rc.xLeft + m - 1 && cx <= rc.xRight - m)
            FillRectArgb(hps, Rect(cx, ty, cx + 1, ty + fh), kDlgText);
    }
}

// Collects the bytes of one typed character: UTF-8 lead bytes wait for their
// continuation bytes, anything else is a character of its own.
void TypeByte(EntryState& st, unsigned char c) {
    auto flush = [&] {
        for (char b : st.pending) st.model.typeChar(std::string(1, b));
        st.pending.clear();
    };
    if (!st.pending.empty()) {
        // Continuation bytes have the form 10xxxxxx. For C3 A9 the lead C3 waits, and A9 makes up
        // the length of 2 that C3 announces, so both are typed as one character.
        if ((c & 0xC0) == 0x80) {
            st.pending.push_back(char(c));
            if (Utf8SequenceLength(st.pending, 0) == st.pending.size()) {
                st.model.typeChar(st.pending);
                st.pending.clear();
            } else if (st.pending.size() >= 4) {
                flush();
            }
            return;
        }
        // The sequence broke off; its bytes go in first so that the typing order is kept, and c is
        // then judged afresh.
        flush();
    }
    // These are the only bytes that can begin a multi-byte character in UTF-8; C0, C1 and F5
    // upwards never occur in it, and a stray continuation byte is typed alone.
    if (c >= 0xC2 && c <= 0xF4) {
        st.pending.push_back(char(c));
        return;
    }
    st.model.typeChar(std::string(1, char(c)));
}

// True means the key was used, and EntryProc then scrolls and publishes; false hands the key to
// the default procedure.
bool EntryKey(EntryState& st, USHORT fs, USHORT ch, USHORT vk) {
    if (fs & KC_KEYUP) return false;
    const bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    EditModel& m = st.model;
    if (fs & KC_VIRTUALKEY) {
        switch (vk) {
        case VK_BACKSPACE: m.backspace(); return true;
        case VK_DELETE: m.del(); return true;
        case VK_HOME: m.home(shift); return true;
        case VK_END: m.end(shift); return true;
        case VK_LEFT: m.left(shift); return true;
        case VK_RIGHT: m.right(shift); return true;
        case VK_INSERT:
            if (shift) m.paste(ClipboardText());
            return shift;
        default:
            break;
        }
    }
    if (!(fs & KC_CHAR) || alt) return false;
    if (ctrl || ch < 0x20) {
        // Setting bit 0x20 turns a capital into its small letter ('V' 0x56 into 'v' 0x76), so Ctrl
        // works with or without Shift. The control codes 0x16 and 0x01 are accepted as well as
        // letters with KC_CTRL.
        const USHORT c = USHORT(ch | 0x20);
        if (ch == 0x16 || (ctrl && c == 'v')) {
            m.paste(ClipboardText());
            return true;
        }
        if (ch == 0x01 || (ctrl && c == 'a')) {
            m.selectAll();
            return true;
        }
        // Other control characters such as Tab, Enter and Esc are never typed into the text.
        return false;
    }
    // Below 0x100 the value is taken as one raw byte for TypeByte to collect, not as a code point.
    if (ch < 0x100) {
        TypeByte(st, static_cast<unsigned char>(ch));
        return true;
    }
    // A character given as a code point: its UTF-8 bytes.
    char u[3];
    size_t n;
    if (ch < 0x800) {
        u[0] = char(0xC0 | (ch >> 6));
        u[1] = char(0x80 | (ch & 0x3F));
        n = 2;
    } else {
        // U+20AC becomes E2 82 AC. ch has 16 bits, so three bytes are always enough.
        u[0] = char(0xE0 | (ch >> 12));
        u[1] = char(0x80 | ((ch >> 6) & 0x3F));
        u[2] = char(0x80 | (ch & 0x3F));
        n = 3;
    }
    m.typeChar(std::string_view(u, n));
    return true;
}

MRESULT EntryProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    auto* st = static_cast<EntryState*>(WindowState(hwnd));
    if (msg == WM_CREATE) {
        auto state = std::make_shared<EntryState>();
        state->model.setText(WindowText(hwnd));
        state->model.takeChanged();
        state->synced = WindowText(hwnd);
        SetWindowState(hwnd, state);
        if (WindowStyle(hwnd) & ES_MARGIN) {
            // The margin lies around the given rectangle, so the text keeps its room.
            RECTL rc{};
            WindowRect(hwnd, &rc);
            const LONG d = kFieldMargin - 1;
            // With d = 2, an 80 x 16 field at (10, 10) becomes 84 x 20 at (8, 8).
            WinSetWindowPos(hwnd, NULLHANDLE, SHORT(rc.xLeft - d), SHORT(rc.yBottom - d),
                            SHORT(rc.xRight - rc.xLeft + 2 * d), SHORT(rc.yTop - rc.yBottom + 2 * d),
                            SWP_MOVE | SWP_SIZE);
        }
        Publish(hwnd, *state);
        return 0;
    }
    if (!st) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Outside text changes are taken in first, so the cases below work on the current text. During
    // WM_DESTROY this is skipped, as Sync may write to the window.
    if (msg != WM_DESTROY) Sync(hwnd, *st);
    switch (msg) {
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        PaintEntry(hwnd, hps, *st);
        WinEndPaint(hps);
        return 0;
    }
    case EM_SETTEXTLIMIT:
        st->model.setLimit(std::min<size_t>(SHORT1FROMMP(mp1), kMaxLimit));
        ScrollToCaret(hwnd, *st);
        Publish(hwnd, *st);
        return MRFROMSHORT(TRUE);
    case EM_QUERYCHANGED:
        return MRFROMSHORT(st->model.takeChanged() ? TRUE : FALSE);
    case EM_QUERYSEL:
        // Both are byte offsets into the UTF-8 text, the start in the low half and the end in the
        // high half.
        return MRFROMLONG(MPFROM2SHORT(st->model.selStart(), st->model.selEnd()));
    case EM_SETSEL:
        st->model.setSelection(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case TVM_TEXTCHANGED:
        return 0;  // Sync above has taken it
    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2)) st->model.selectAll();
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_BUTTON1DOWN: {
        if (WindowStyle(hwnd) & WS_DISABLED) return MRFROMSHORT(TRUE);
        // The focus comes first: gaining it selects all the text, and the click's caret position
        // must then replace that selection.
        WinSetFocus(HWND_DESKTOP, hwnd);
        const size_t p = PosFromX(hwnd, *st, SHORT(SHORT1FROMMP(mp1)));
        st->model.setSelection(p, p);
        st->selecting = true;
        SetCapture(hwnd);
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    }
    case WM_BUTTON1DBLCLK:
        WinSetFocus(HWND_DESKTOP, hwnd);
        st->model.selectAll();
        ScrollToCaret(hwnd, *st);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case WM_MOUSEMOVE:
        if (st->selecting) {
            // The anchor stays where the button went down while the other end follows the mouse.
            // With ES_AUTOSCROLL, dragging past the edge brings hidden text into view.
            st->model.setSelection(st->model.anchor(), PosFromX(hwnd, *st, SHORT(SHORT1FROMMP(mp1))));
            ScrollToCaret(hwnd, *st);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return MRFROMSHORT(TRUE);
    case WM_BUTTON1UP:
        if (st->selecting) {
            st->selecting = false;
            if (CaptureWindow() == hwnd) SetCapture(NULLHANDLE);
        }
        return MRFROMSHORT(TRUE);
    case WM_CHAR:
        if (EntryKey(*st, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2))) {
            ScrollToCaret(hwnd, *st);
            Publish(hwnd, *st);
            return MRFROMSHORT(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Runs during static initialisation, so RegisterPredefinedClass must be usable that early. The &&
// stops at the first refusal and leaves the remaining classes unregistered.
const bool kRegistered = RegisterPredefinedClass(WC_STATIC_NUM, StaticProc) &&
                         RegisterPredefinedClass(WC_BUTTON_NUM, ButtonProc) &&
                         RegisterPredefinedClass(WC_ENTRYFIELD_NUM, EntryProc);

}  // namespace

// Referenced by the dialog manager so that the linker keeps this file.
bool ControlsRegistered() { return kRegistered; }

}  // namespace tv
