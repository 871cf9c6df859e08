// The button control class (WC_BUTTON): push buttons, check boxes and radio
// buttons, pressed with button 1 or with Space.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/paint.h"
#include "platform/window/observer.h"

namespace tv::controls {
namespace {

// Runs a button from input to result: ButtonProc turns window messages into changes of this
// per-window state, PaintButton draws from it, and Click carries out what a completed press means
// for the button's kind. Mouse, Space and BM_CLICK all end in Click, so the kinds differ in one
// place only. A press only sets flags; the action waits for the release, which must find the flag
// its press left behind. The window holds the state from WM_CREATE on, and changes that show are
// followed by an invalidation, with drawing left to WM_PAINT.
struct ButtonState {
    USHORT check = 0;
    bool pressed = false;   // drawn pushed in
    bool tracking = false;  // button 1 went down on it
    bool spaceDown = false;
};

// The low four bits of the style hold one kind as a number, not as flags, so they are compared
// whole; BS_DEFAULT and the window style bits are masked off.
USHORT ButtonKind(HWND hwnd) { return USHORT(WindowStyle(hwnd) & 0x000F); }

// The kinds without AUTO fall to the default and do nothing here; their mark changes only through
// BM_SETCHECK.
void Click(HWND hwnd, ButtonState& st, bool fPointer) {
    switch (ButtonKind(hwnd)) {
    case BS_AUTOCHECKBOX:
        st.check = st.check ? 0 : 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        NotifyObserver([&](WindowObserver& o) { o.controlChanged(hwnd); });
        break;
    case BS_AUTORADIOBUTTON:
        // The others are cleared by message, so each repaints and notifies for itself, and only if
        // it was checked. The button itself is skipped, and radio buttons without AUTO keep their
        // mark.
        for (HWND other : ControlGroup(hwnd))
            if (other != hwnd && WindowClassNumber(other) == WC_BUTTON_NUM && ButtonKind(other) == BS_AUTORADIOBUTTON)
                WinSendMsg(other, BM_SETCHECK, MPFROMSHORT(0), 0);
        st.check = 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        NotifyObserver([&](WindowObserver& o) { o.controlChanged(hwnd); });
        break;
    case BS_PUSHBUTTON:
        // Posted, not sent: Click returns before the owner acts on the command, so the owner's
        // handling does not run inside this button's message.
        WinPostMsg(WindowOwner(hwnd), WM_COMMAND, MPFROMSHORT(WindowId(hwnd)),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer ? TRUE : FALSE));
        break;
    default:
        break;
    }
}

void PaintButton(HWND hwnd, HPS hps, const ButtonState& st) {
    const RECTL rc = ClientRect(hwnd);
    const std::string text = WindowText(hwnd);
    const bool focus = HasFocus(hwnd);
    FillRectArgb(hps, rc, look::Colors().face);
    const LONG fh = FontHeight();
    const LONG tw = TextWidth(text);
    switch (ButtonKind(hwnd)) {
    case BS_PUSHBUTTON: {
        RECTL face = rc;
        if (focus || (WindowStyle(hwnd) & BS_DEFAULT)) {
            FrameRect(hps, rc, 1, look::Colors().text);
            face = Inset(rc, 1);
        }
        if (st.pressed) {
            FrameRect(hps, face, 1, look::Colors().shadow);
        } else {
            Edge(hps, face, look::Colors().highlight, look::Colors().darkShadow);
            Edge(hps, Inset(face, 1), look::Colors().face, look::Colors().shadow);
        }
        // Starts from rc, not face, so the label stays put when the focus or default frame
        // appears. Pressed, it moves one pixel right and one down, y growing upwards.
        RECTL trc = rc;
        if (st.pressed) {
            trc.xLeft += 1;
            trc.xRight += 1;
            trc.yBottom -= 1;
            trc.yTop -= 1;
        }
        Text(hps, text, trc, DT_CENTER | DT_VCENTER);
        if (focus) FocusRect(hps, Inset(face, look::kPushFocusInset));
        break;
    }
    case BS_AUTOCHECKBOX:
    case BS_CHECKBOX:
    case BS_AUTORADIOBUTTON:
    case BS_RADIOBUTTON: {
        const bool radio = ButtonKind(hwnd) == BS_AUTORADIOBUTTON || ButtonKind(hwnd) == BS_RADIOBUTTON;
        const LONG h = rc.yTop - rc.yBottom;
        const LONG s = look::Scale();  // marks grow with the resolution
        // The mark shrinks with a low control but not below 7 * s: at scale 1 a height of 10
        // allows at most 8 pixels, a height of 6 still 7.
        const LONG box = std::min<LONG>(look::Scaled(look::kCheckBox), std::max<LONG>(7 * s, h - 2));
        const LONG bx = rc.xLeft + 1, by = rc.yBottom + (h - box) / 2;
        const RECTL b = Rect(bx, by, bx + box, by + box);
        const uint32_t well = st.pressed ? look::Colors().face : look::Colors().field;
        if (radio) {
            // Kept as a double so that an odd box has its centre on a half pixel. For a box of 13
            // at factor 1 the discs, each painted over the last, have radii 6.5, 5.5 and 3, which
            // leaves a ring one pixel wide.
            const double c = box / 2.0;
            Disc(hps, bx + c, by + c, c, look::Colors().fieldEdge);
            Disc(hps, bx + c, by + c, c - double(s), well);
            if (st.check) Disc(hps, bx + c, by + c, c - 3.5 * look::Factor(), look::Colors().text);
        } else {
            FillRectArgb(hps, b, well);
            Edge(hps, b, look::Colors().darkShadow, look::Colors().fieldEdge);
            Edge(hps, Inset(b, 1), look::Colors().shadow, well);
            if (st.check) {
                // A tick: a short stroke down to the right, a long one up.
                // Its measures grow with the factor, also one that is not whole.
                auto k = [](double v) { return LONG(std::lround(v * look::Factor())); };
                // With a box of 13 at factor 1, ox is bx + 3, oy is by + 6 and t is 1: the short
                // stroke fills columns bx + 3 to bx + 5, the long one bx + 6 to bx + 10, each
                // column 3 pixels high.
                const LONG ox = bx + k(3), oy = by + box / 2, t = std::max<LONG>(1, k(1));
                for (LONG i = 0; i < k(3); ++i)
                    FillRectArgb(hps, Rect(ox + i, oy - i - t, ox + i + 1, oy - i + 2 * t), look::Colors().text);
                for (LONG i = 0; i < box - k(8); ++i)
                    FillRectArgb(hps, Rect(ox + k(3) + i, oy - 2 * t + i, ox + k(3) + i + 1, oy + t + i),
                                 look::Colors().text);
            }
        }
        const LONG tx = bx + box + look::Scaled(look::kCheckGap);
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

// The casts to SHORT matter under capture, when the pointer may be left of or below the window:
// 0xFFFF must read as -1, not 65535. The right and top edges count as outside.
bool PointIn(HWND hwnd, MPARAM mp) {
    const LONG x = SHORT(SHORT1FROMMP(mp)), y = SHORT(SHORT2FROMMP(mp));
    const RECTL rc = ClientRect(hwnd);
    return x >= rc.xLeft && x < rc.xRight && y >= rc.yBottom && y < rc.yTop;
}

}  // namespace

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
        // Any nonzero value is stored as 1. Setting the value it already has neither repaints nor
        // notifies, and the caller gets the previous value either way.
        st->check = SHORT1FROMMP(mp1) ? 1 : 0;
        if (old != st->check) {
            WinInvalidateRect(hwnd, nullptr, FALSE);
            NotifyObserver([&](WindowObserver& o) { o.controlChanged(hwnd); });
        }
        return MRFROMSHORT(old);
    }
    case BM_QUERYCHECK:
        return MRFROMSHORT(st->check);
    case BM_CLICK:
        Click(hwnd, *st, false);
        return 0;
    case WM_BUTTON1DOWN:
    // The second press of a quick pair arrives as a double click; handled as a plain press, it
    // keeps fast clicking from losing every other click.
    case WM_BUTTON1DBLCLK:
        if (WindowStyle(hwnd) & WS_DISABLED) return MRFROMSHORT(TRUE);
        WinSetFocus(HWND_DESKTOP, hwnd);
        st->tracking = st->pressed = true;
        SetCapture(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMSHORT(TRUE);
    case WM_MOUSEMOVE:
        // Repaints only when the pointer crosses the edge: dragging out lifts the button, coming
        // back pushes it in again, and tracking stays on throughout.
        if (st->tracking && st->pressed != PointIn(hwnd, mp1)) {
            st->pressed = !st->pressed;
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return MRFROMSHORT(TRUE);
    case WM_BUTTON1UP:
        if (st->tracking) {
            // Cleared before Click, so whatever that sets off finds the button at rest. A release
            // outside ends the press without a click.
            st->tracking = st->pressed = false;
            if (CaptureWindow() == hwnd) SetCapture(NULLHANDLE);
            WinInvalidateRect(hwnd, nullptr, FALSE);
            if (PointIn(hwnd, mp1)) Click(hwnd, *st, true);
        }
        return MRFROMSHORT(TRUE);
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        if ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE && !(fs & (KC_ALT | KC_CTRL))) {
            if (!(fs & KC_KEYUP)) {
                // Key repeat only sets the same flags again; the click comes once, with the
                // key-up.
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
            // Otherwise a key-up arriving after the focus came back would still click.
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

}  // namespace tv::controls

namespace tv {

// Walks back from the window itself, so one with WS_GROUP starts its own group, and forward from
// the next, so its own flag does not end it. With children A, B, C, D and WS_GROUP on A and D, C
// gives A, B, C and D gives D alone.
std::vector<HWND> ControlGroup(HWND hwnd) {
    const std::vector<HWND> sib = WindowChildren(WindowParent(hwnd));
    auto me = std::find(sib.begin(), sib.end(), hwnd);
    if (me == sib.end()) return {hwnd};
    auto first = me;
    while (first != sib.begin() && !(WindowStyle(*first) & WS_GROUP)) --first;
    auto last = me + 1;
    while (last != sib.end() && !(WindowStyle(*last) & WS_GROUP)) ++last;
    return std::vector<HWND>(first, last);
}

}  // namespace tv
