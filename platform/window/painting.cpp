// Painting: invalid areas, the next window to paint, presentation spaces
// for painting and outside it, and presenting finished canvases.
#include "platform/window/state.h"

namespace tv::win {
namespace {

// Windows of a top-level window in painting order (parents before children,
// lower siblings before higher ones).
void PaintOrder(Window* w, std::vector<Window*>& out) {
    // A window goes in before its children, so Invalidate can treat everything after it in the
    // list as painted later.
    out.push_back(w);
    for (HWND c : w->children)
        if (Window* cw = WindowOf(c)) PaintOrder(cw, out);
}

}  // namespace

PresentationSpace* FindPS(HPS hps) {
    if (!SessionOpen()) return nullptr;
    auto it = CurrentSession().spaces.find(hps);
    return it == CurrentSession().spaces.end() ? nullptr : &it->second;
}

HPS NewPS(HWND hwnd, const RECTL& clip, bool paint) {
    Session& s = CurrentSession();
    HPS h = s.nextHps++;
    s.spaces[h] = PresentationSpace{hwnd, clip, BM_LEAVEALONE, paint};
    return h;
}

// Marks an area given in the window's own coordinates. It is moved into the top-level window's
// coordinates, cut to what is visible, then shared out to each window that has to repaint a part
// of it.
void Invalidate(Window* w, const RECTL& rcl) {
    if (!w || !Showing(w)) return;
    Window* top = WindowOf(TopLevelOf(w->hwnd));
    if (!top) return;
    POINTL o = OffsetInTop(w);
    // For a window at offset (10, 20), the rectangle 0,0 to 5,5 becomes 10,20 to 15,25 before
    // clipping.
    RECTL r = Intersect({rcl.xLeft + o.x, rcl.yBottom + o.y, rcl.xRight + o.x, rcl.yTop + o.y}, VisibleInTop(w));
    if (IsEmpty(r)) return;
    std::vector<Window*> order;
    PaintOrder(top, order);
    bool after = false;
    for (Window* x : order) {
        // Windows earlier in the order lie beneath and are skipped. The window itself and those
        // painted after it are marked where they overlap the area, because its repainting would
        // draw over them.
        if (x == w) after = true;
        if (!after || !Showing(x)) continue;
        RECTL part = Intersect(r, VisibleInTop(x));
        if (IsEmpty(part)) continue;
        POINTL xo = OffsetInTop(x);
        RECTL local{part.xLeft - xo.x, part.yBottom - xo.y, part.xRight - xo.x, part.yTop - xo.y};
        if (x->invalid) {
            // One rectangle is kept per window, so areas merge into their bounding box: 0,0 to
            // 10,10 and 20,20 to 30,30 give 0,0 to 30,30.
            x->rclInvalid = {std::min(x->rclInvalid.xLeft, local.xLeft), std::min(x->rclInvalid.yBottom, local.yBottom),
                             std::max(x->rclInvalid.xRight, local.xRight), std::max(x->rclInvalid.yTop, local.yTop)};
        } else {
            x->invalid = true;
            x->rclInvalid = local;
        }
    }
}

void InvalidateAll(Window* w) { Invalidate(w, {0, 0, w->cx, w->cy}); }

// The first window that needs painting, parents before children.
Window* FindPaint() {
    // In painting order; a window that is not showing has no child that is.
    // The loop asks at every turn, so nothing is collected on the way.
    auto first = [](auto& self, Window* w) -> Window* {
        // Hidden or dying windows end the search of their whole branch, so their invalid flags do
        // not keep the loop busy.
        if (!(w->style & WS_VISIBLE) || w->destroying) return nullptr;
        if (w->invalid) return w;
        for (HWND c : w->children)
            if (Window* cw = WindowOf(c))
                if (Window* found = self(self, cw)) return found;
        return nullptr;
    };
    for (HWND t : CurrentSession().zOrder)
        if (Window* top = WindowOf(t))
            if (Window* found = first(first, top)) return found;
    return nullptr;
}

// An invalid window counts as work even when the queue is empty.
bool WorkPending() { return SessionOpen() && (!CurrentSession().queue.empty() || FindPaint() != nullptr); }

void PresentDirty() {
    Session& s = CurrentSession();
    for (HWND t : s.zOrder) {
        Window* top = WindowOf(t);
        // A hidden window keeps its dirty flag, so its canvas is presented once it is visible.
        if (top && top->dirty && top->surface && (top->style & WS_VISIBLE)) {
            s.backend->present(top->surface, top->canvas);
            top->dirty = false;
        }
    }
}

}  // namespace tv::win

namespace tv {
using namespace win;

HWND WindowOfPS(HPS hps) {
    PresentationSpace* ps = FindPS(hps);
    return ps ? ps->hwnd : 0;
}

RECTL ClipOfPS(HPS hps) {
    PresentationSpace* ps = FindPS(hps);
    return ps ? ps->clip : RECTL{0, 0, 0, 0};
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL) {
    if (!SessionOpen()) return FALSE;
    // The desktop or 0 means every top-level window in full; the rectangle is ignored.
    if (hwnd == HWND_DESKTOP || hwnd == 0) {
        for (HWND t : std::vector<HWND>(CurrentSession().zOrder))
            if (Window* w = WindowOf(t)) InvalidateAll(w);
        return TRUE;
    }
    Window* w = WindowOf(hwnd);
    if (!w) return FALSE;
    if (prcl)
        Invalidate(w, *prcl);
    else
        InvalidateAll(w);
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint) {
    Window* w = WindowOf(hwnd);
    if (!w) return 0;
    ++CurrentSession().paintCount;
    // Cut again to what is visible now, as the window may have changed since the area was marked.
    // With nothing invalid the clip is empty.
    RECTL clip = w->invalid ? Intersect(w->rclInvalid, VisibleRect(w)) : RECTL{0, 0, 0, 0};
    // Cleared at the start of painting, so an area invalidated while the window paints brings
    // another round.
    w->invalid = false;
    if (prclPaint) *prclPaint = clip;
    // A space passed in is reused only if it belongs to this window; otherwise a new one is made.
    if (PresentationSpace* ps = FindPS(hps); ps && ps->hwnd == hwnd) {
        ps->clip = clip;
        ps->paint = true;
        return hps;
    }
    return NewPS(hwnd, clip, true);
}

BOOL WinEndPaint(HPS hps) {
    // A handle already ended is no longer in the table, so ending it twice returns FALSE.
    if (!FindPS(hps)) return FALSE;
    CurrentSession().spaces.erase(hps);
    return TRUE;
}

HPS WinGetPS(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    if (!w) return 0;
    // The clip is the whole window, and the invalid area stays marked: drawing this way does not
    // stand in for painting.
    return NewPS(hwnd, {0, 0, w->cx, w->cy}, false);
}

BOOL WinReleasePS(HPS hps) { return WinEndPaint(hps); }
