// Modal rectangle tracking: the user drags an outline with the mouse or
// steps it with the arrow keys; the caller moves its window afterwards.
#include "platform/window/state.h"

namespace tv::win {
namespace {

struct Tracker {
    TRACKINFO ti;
    RECTL start;  // screen coordinates
    RECTL cur;
    POINTL anchor;
    LONG keyDx = 0, keyDy = 0;
    int result = -1;     // -1 running, else TRUE/FALSE
    bool shown = false;  // the outline is up

    // The rectangle for a pointer or key offset from the start: the moving
    // edges, the size bracket and the boundary rule.
    RECTL Place(LONG dx, LONG dy) const {
        if ((ti.fs & TF_GRID) && ti.cxGrid > 0) dx = dx / ti.cxGrid * ti.cxGrid;
        if ((ti.fs & TF_GRID) && ti.cyGrid > 0) dy = dy / ti.cyGrid * ti.cyGrid;
        RECTL r = start;
        const bool move = (ti.fs & TF_MOVE) == TF_MOVE;
        if (ti.fs & TF_LEFT) r.xLeft += dx;
        if (ti.fs & TF_RIGHT) r.xRight += dx;
        if (ti.fs & TF_BOTTOM) r.yBottom += dy;
        if (ti.fs & TF_TOP) r.yTop += dy;
        if (!move) {
            // Sizing: keep the size within its bracket by holding back the moving edge.
            auto fit = [](LONG& lo, LONG& hi, bool loMoves, LONG minSize, LONG maxSize) {
                LONG size = hi - lo;
                LONG want = std::max(minSize, maxSize > 0 ? std::min(size, maxSize) : size);
                if (want == size) return;
                if (loMoves)
                    lo = hi - want;
                else
                    hi = lo + want;
            };
            fit(r.xLeft, r.xRight, (ti.fs & TF_LEFT) != 0, ti.ptlMinTrackSize.x, ti.ptlMaxTrackSize.x);
            fit(r.yBottom, r.yTop, (ti.fs & TF_BOTTOM) != 0, ti.ptlMinTrackSize.y, ti.ptlMaxTrackSize.y);
        }
        if (ti.fs & TF_ALLINBOUNDARY) {
            const RECTL& b = ti.rclBoundary;
            if (move) {
                auto shift = [](LONG& lo, LONG& hi, LONG blo, LONG bhi) {
                    if (hi > bhi) {
                        lo -= hi - bhi;
                        hi = bhi;
                    }
                    if (lo < blo) {
                        hi += blo - lo;
                        lo = blo;
                    }
                };
                shift(r.xLeft, r.xRight, b.xLeft, b.xRight);
                shift(r.yBottom, r.yTop, b.yBottom, b.yTop);
            } else {
                r.xLeft = std::max(r.xLeft, b.xLeft);
                r.yBottom = std::max(r.yBottom, b.yBottom);
                r.xRight = std::min(r.xRight, b.xRight);
                r.yTop = std::min(r.yTop, b.yTop);
            }
        }
        return r;
    }

    void Apply(LONG dx, LONG dy) {
        const RECTL r = Place(dx, dy);
        if (r.xLeft == cur.xLeft && r.xRight == cur.xRight && r.yBottom == cur.yBottom && r.yTop == cur.yTop) return;
        cur = r;
        Show();
    }

    void Show() {
        int w = std::max<LONG>(1, cur.xRight - cur.xLeft), h = std::max<LONG>(1, cur.yTop - cur.yBottom);
        const int thickness = std::max<int>(1, std::max(ti.cxBorder, ti.cyBorder)) * look::Scale();
        CurrentSession().backend->showOutline({int(cur.xLeft), int(cur.yBottom), w, h}, look::kTrackOutline, thickness);
        shown = true;
    }

    bool OnInput(const InputEvent& ev) {
        using T = InputEvent::Type;
        Session& s = CurrentSession();
        switch (ev.type) {
        case T::Motion:
            NotePointer(ev);
            Apply(ev.x - anchor.x + keyDx, ev.y - anchor.y + keyDy);
            return true;
        case T::ButtonDown:
            NotePointer(ev);
            return true;
        case T::ButtonUp:
            NotePointer(ev);
            if (ev.button == 1) {
                Apply(ev.x - anchor.x + keyDx, ev.y - anchor.y + keyDy);
                result = TRUE;
            }
            return true;
        case T::Key:
            if (ev.kc & KC_KEYUP) return true;
            switch (ev.vk) {
            case VK_ESC:
                result = FALSE;
                break;
            case VK_ENTER:
            case VK_NEWLINE:
                result = TRUE;
                break;
            case VK_LEFT:
                keyDx -= ti.cxKeyboard;
                break;
            case VK_RIGHT:
                keyDx += ti.cxKeyboard;
                break;
            case VK_UP:
                keyDy += ti.cyKeyboard;
                break;
            case VK_DOWN:
                keyDy -= ti.cyKeyboard;
                break;
            default:
                return true;
            }
            if (result < 0) Apply(s.pointer.x - anchor.x + keyDx, s.pointer.y - anchor.y + keyDy);
            return true;
        case T::Text:
            return true;
        default:
            return false;  // quit requests, answers, exposes: as usual
        }
    }
};

}  // namespace
}  // namespace tv::win

using namespace tv;
using namespace tv::win;

namespace {

// The tracked rectangle, from screen coordinates back to those of `hwnd`.
RECTL MapTrackOut(HWND hwnd, RECTL r) {
    if (hwnd != HWND_DESKTOP && hwnd != 0) WinMapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINTL*>(&r), 2);
    return r;
}

}  // namespace

BOOL WinTrackRect(HWND hwnd, HPS, TRACKINFO* pti) {
    if (!SessionOpen() || !pti) return FALSE;
    Session& s = CurrentSession();
    Tracker t;
    t.ti = *pti;
    t.start = pti->rclTrack;
    if (hwnd != HWND_DESKTOP && hwnd != 0) {
        if (!WindowOf(hwnd)) return FALSE;
        WinMapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINTL*>(&t.start), 2);
        WinMapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINTL*>(&t.ti.rclBoundary), 2);
    }
    t.cur = t.start;
    const bool keyboard = (pti->fs & TF_SETPOINTERPOS) != 0;
    // Where the desktop places the windows, a drag is its move and a move by
    // keys does not start (it could set no place); the window stays where
    // the program believes it is.
    if (keyboard && s.backend->desktopPlacesWindows()) return FALSE;
    if (!keyboard && ButtonDown(1) && s.backend->moveByDesktop()) return FALSE;
    if (!keyboard && !ButtonDown(1)) {
        // The button is already up: the track ends where it began, brought
        // within the boundary like every other end.
        t.cur = t.Place(0, 0);
        pti->rclTrack = MapTrackOut(hwnd, t.cur);
        return TRUE;
    }
    if (keyboard) {
        POINTL c{(t.start.xLeft + t.start.xRight) / 2, (t.start.yBottom + t.start.yTop) / 2};
        s.backend->setPointerPos(c.x, c.y);
        s.pointer = c;
    }
    t.anchor = s.pointer;
    t.cur = t.Place(0, 0);  // a start outside the boundary is brought in
    t.Show();
    s.backend->capturePointer(true);
    PushInputHook([&t](const InputEvent& ev) { return t.OnInput(ev); });
    bool ok = RunModalLoop(0, [&t] { return t.result >= 0; });
    PopInputHook();
    s.backend->capturePointer(WindowOf(s.capture) != nullptr);
    if (t.shown) s.backend->hideOutline();
    if (!ok || t.result != TRUE) return FALSE;
    pti->rclTrack = MapTrackOut(hwnd, t.cur);
    return TRUE;
}
