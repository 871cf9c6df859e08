// Positions and sizes: where windows are, on the screen and to each other,
// moving and sizing them, the frame around its client, and system values.
#include "platform/window/state.h"

namespace tv::win {

// The window's whole rectangle, not clipped by its ancestors. A top-level window has offset (0,
// 0), so its own screen position never enters the result.
RECTL RectInTop(const Window* w) {
    POINTL o = OffsetInTop(w);
    return {o.x, o.y, o.x + w->cx, o.y + w->cy};
}

// The part of a window its children may draw on: a frame keeps its border
// (a dialog's children, placed relative to the frame, may reach under it).
RECTL ChildArea(const Window* p) {
    // With a border of 3, a frame 100 x 50 leaves (3, 3)-(97, 47). Where the two borders meet or
    // overlap, as at a width of 6, the result is an empty rectangle at the lower-left corner,
    // never an inverted one.
    RECTL r = RectInTop(p);
    if (p->classNum != WC_FRAME_NUM) return r;
    const int b = FrameBorderWidth(p->style);
    if (2 * b >= p->cx || 2 * b >= p->cy) return {r.xLeft, r.yBottom, r.xLeft, r.yBottom};
    return {r.xLeft + b, r.yBottom + b, r.xRight - b, r.yTop - b};
}

// Visible part of a window in its top-level window's coordinates.
RECTL VisibleInTop(const Window* w) {
    // Starts from the full rectangle and cuts it by each ancestor's child area in turn, up to and
    // including the top-level window. A parent handle that no longer resolves leaves nothing
    // visible.
    RECTL r = RectInTop(w);
    for (const Window* p = w; !p->topLevel;) {
        p = WindowOf(p->parent);
        if (!p) return {0, 0, 0, 0};
        r = Intersect(r, ChildArea(p));
    }
    return r;
}

bool Showing(const Window* w) {
    // Climbs to the top-level window; a chain that breaks before reaching one counts as not
    // showing.
    for (; w; w = w->topLevel ? nullptr : WindowOf(w->parent)) {
        if (!(w->style & WS_VISIBLE) || w->destroying) return false;
        if (w->topLevel) return true;
    }
    return false;
}

void LayoutFrame(Window* frame) {
    Window* c = WindowOf(frame->client);
    if (!c) return;
    int b = FrameBorderWidth(frame->style);
    // Going through WinSetWindowPos lets the client get its own WM_SIZE and WM_MOVE where
    // something changed. A frame of 200 x 100 with a border of 1 puts the client at (1, 1) with
    // 198 x 98; a frame smaller than its border gives size 0.
    WinSetWindowPos(c->hwnd, 0, SHORT(b), SHORT(b), SHORT(std::max(0, frame->cx - 2 * b)),
                    SHORT(std::max(0, frame->cy - 2 * b)), SWP_MOVE | SWP_SIZE);
}

POINTL OffsetInTop(const Window* w) {
    POINTL o{0, 0};
    // Stops before adding the top-level window's x and y, since those are screen coordinates;
    // ScreenOrigin adds them.
    while (w && !w->topLevel) {
        o.x += w->x;
        o.y += w->y;
        w = WindowOf(w->parent);
    }
    return o;
}

POINTL ScreenOrigin(const Window* w) {
    POINTL o = OffsetInTop(w);
    if (Window* top = WindowOf(TopLevelOf(w->hwnd))) {
        o.x += top->x;
        o.y += top->y;
    }
    return o;
}

RECTL VisibleRect(const Window* w) {
    // Clipping is done in top-level coordinates, where all ancestors can be compared, then shifted
    // back by the window's offset.
    RECTL r = VisibleInTop(w);
    POINTL o = OffsetInTop(w);
    return {r.xLeft - o.x, r.yBottom - o.y, r.xRight - o.x, r.yTop - o.y};
}

PixRect ToPixels(const Window* w, const RECTL& rcl) {
    POINTL o = OffsetInTop(w);
    const Window* top = WindowOf(TopLevelOf(w->hwnd));
    int h = top ? top->canvas.height() : 0;
    // Far-out rectangles are brought into a range where the sums cannot
    // overflow; everything beyond the canvas is clipped away anyway.
    auto c = [](int64_t v) { return int(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); };
    // The sums are made in 64 bits before clamping. The canvas has y downwards, so the top row
    // comes from yTop: with a canvas 100 high and a window at y 10, a rectangle from y 0 to 20
    // gets top 70, bottom 90 and height 20.
    int64_t l = c(int64_t(o.x) + rcl.xLeft), r = c(int64_t(o.x) + rcl.xRight);
    int64_t t = c(int64_t(h) - (int64_t(o.y) + rcl.yTop)), b = c(int64_t(h) - (int64_t(o.y) + rcl.yBottom));
    return {int(l), int(t), int(r - l), int(b - t)};
}

}  // namespace tv::win

namespace tv {
using namespace win;

bool WindowRect(HWND hwnd, RECTL* rcl) {
    Window* w = WindowOf(hwnd);
    if (!w || !rcl) return false;
    *rcl = {w->x, w->y, w->x + w->cx, w->y + w->cy};
    return true;
}

// The point is in the parent's coordinates. Children are stored bottom to top, so the reverse walk
// finds the uppermost hit first. Right and top edges are exclusive, so adjoining windows never
// both claim a point.
HWND ChildWindowAt(HWND parent, LONG x, LONG y) {
    Window* p = WindowOf(parent);
    if (!p) return 0;
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        Window* c = WindowOf(*it);
        if (c && (c->style & WS_VISIBLE) && !c->destroying && x >= c->x && y >= c->y && x < c->x + c->cx &&
            y < c->y + c->cy)
            return c->hwnd;
    }
    return 0;
}

HWND WindowAt(HWND top, LONG x, LONG y) {
    // Goes down one level per turn, making the point relative to the child just found. Where no
    // child is hit, `top` itself is returned, even for a point outside it.
    HWND cur = top;
    for (;;) {
        HWND c = ChildWindowAt(cur, x, y);
        if (!c) return cur;
        Window* cw = WindowOf(c);
        x -= cw->x;
        y -= cw->y;
        cur = c;
    }
}

int FrameBorderWidth(ULONG frameStyle) {
    // Lines of Scale() pixels: a dialog's three rings, a main window's one.
    if (frameStyle & FS_DLGBORDER) return look::kDlgBorderWidth * look::Scale();
    if (frameStyle & FS_BORDER) return look::kBorderWidth * look::Scale();
    return 0;
}

}  // namespace tv

namespace tv::win {

BOOL SetWindowPosImpl(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs,
                      bool byWorkArea) {
    Window* w = WindowOf(hwnd);
    if (!w) return FALSE;
    Session& s = CurrentSession();
    // Without its flag, a position or size argument is ignored and the current value stays;
    // negative sizes become 0.
    int nx = (fs & SWP_MOVE) ? x : w->x;
    int ny = (fs & SWP_MOVE) ? y : w->y;
    int ncx = (fs & SWP_SIZE) ? std::max<int>(0, cx) : w->cx;
    int ncy = (fs & SWP_SIZE) ? std::max<int>(0, cy) : w->cy;
    if (w->topLevel) {
        // A frame is never smaller than its own border on either side.
        const int border = 2 * FrameBorderWidth(w->style);
        ncx = std::max(ncx, border);
        ncy = std::max(ncy, border);
    }
    if (w->topLevel && w->kind == SurfaceKind::Main && !w->surface && (fs & (SWP_MOVE | SWP_SIZE))) {
        // Not yet on the screen: the place is read against this screen's
        // monitors and work area before anyone sees it.
        ScreenRect p =
            place::MainWindow({nx, ny, ncx, ncy}, FrameBorderWidth(w->style), CurrentMonitors(ncx, ncy), true);
        if (fs & SWP_MOVE) {
            // The first place keeps to the work area; a second one is chosen.
            w->firstPlaceOnly = !w->placedBeforeShow;
            w->placedBeforeShow = true;
            w->startAsked = {nx, ny};
        }
        nx = p.x;
        ny = p.y;
        if (w->firstPlaceOnly) w->startPlace = w->rulePlace = {nx, ny};
    } else if (w->topLevel && byWorkArea) {
        // rulePlace moves along with the window, so FollowsWorkArea still holds after a move made
        // by the rule.
        w->rulePlace = {nx, ny};
    } else if (w->topLevel && (fs & SWP_MOVE)) {
        w->firstPlaceOnly = false;  // placed by the program (after a move of the user's)
    }
    bool moved = nx != w->x || ny != w->y;
    bool sized = ncx != w->cx || ncy != w->cy;
    if (moved || sized) {
        int ocx = w->cx, ocy = w->cy;
        // The area being left must be invalidated in the parent while the old x, y, cx and cy are
        // still stored.
        if (!w->topLevel && Showing(w)) {
            if (Window* p = WindowOf(w->parent)) Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
        }
        w->x = nx;
        w->y = ny;
        w->cx = ncx;
        w->cy = ncy;
        if (w->topLevel) {
            // Canvas and surface are kept at 1 x 1 or more, even when the window's own size is 0.
            if (sized) w->canvas.resize(std::max(1, ncx), std::max(1, ncy), look::ColorOfIndex(CLR_BACKGROUND));
            if (w->surface) s.backend->setSurfaceRect(w->surface, {nx, ny, std::max(1, ncx), std::max(1, ncy)});
            if (sized) InvalidateAll(w);
        } else {
            InvalidateAll(w);
        }
        if (sized) {
            WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
            // The window procedure may have destroyed the window, so the handle is looked up again
            // after each message before `w` is used.
            if ((w = WindowOf(hwnd)) == nullptr) return TRUE;
            LayoutFrame(w);
        }
        if (moved) WinSendMsg(hwnd, WM_MOVE, 0, 0);
        if ((w = WindowOf(hwnd)) == nullptr) return TRUE;
    }
    if (fs & SWP_ZORDER) {
        std::vector<HWND>* sib =
            w->topLevel ? &s.zOrder : (WindowOf(w->parent) ? &WindowOf(w->parent)->children : nullptr);
        if (sib) {
            // Taken out first, then put back, so the list never holds it twice. The end of the
            // list is the top: in [A, B, C], placing A behind C gives [B, A, C]. A handle that is
            // not among the siblings, or is the window itself, puts it on top.
            sib->erase(std::remove(sib->begin(), sib->end(), hwnd), sib->end());
            if (hwndInsertBehind == HWND_BOTTOM) {
                sib->insert(sib->begin(), hwnd);
            } else {
                auto at = std::find(sib->begin(), sib->end(), hwndInsertBehind);
                sib->insert(hwndInsertBehind == HWND_TOP || at == sib->end() ? sib->end() : at, hwnd);
            }
            if (w->topLevel && w->surface && hwndInsertBehind == HWND_TOP) s.backend->raiseSurface(w->surface);
            InvalidateAll(w);
        }
    }
    if (fs & SWP_SHOW) ShowImpl(w, true);
    if (fs & SWP_HIDE) ShowImpl(w, false);
    // Looked up once more, as showing or hiding comes first; for a child, its top-level window is
    // activated.
    if ((fs & SWP_ACTIVATE) && WindowOf(hwnd)) Activate(WindowOf(TopLevelOf(hwnd)));
    return TRUE;
}

}  // namespace tv::win

using namespace tv;
using namespace tv::win;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs) {
    return SetWindowPosImpl(hwnd, hwndInsertBehind, x, y, cx, cy, fs, false);
}

BOOL WinCalcFrameRect(HWND hwndFrame, RECTL* prcl, BOOL fClient) {
    Window* w = WindowOf(hwndFrame);
    if (!w || !prcl) return FALSE;
    int b = FrameBorderWidth(w->style);
    if (fClient) b = -b;  // frame rectangle -> client rectangle
    // Unsigned sums wrap instead of overflowing. With a border of 1, the client (10, 10)-(110, 60)
    // gives the frame (9, 9)-(111, 61), and `fClient` turns that back.
    prcl->xLeft = LONG(ULONG(prcl->xLeft) - ULONG(b));
    prcl->yBottom = LONG(ULONG(prcl->yBottom) - ULONG(b));
    prcl->xRight = LONG(ULONG(prcl->xRight) + ULONG(b));
    prcl->yTop = LONG(ULONG(prcl->yTop) + ULONG(b));
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prclDest) {
    if (!prclDest) return FALSE;
    if (hwnd == HWND_DESKTOP && SessionOpen()) {
        *prclDest = {0, 0, CurrentSession().backend->screenWidth(), CurrentSession().backend->screenHeight()};
        return TRUE;
    }
    Window* w = WindowOf(hwnd);
    if (!w) return FALSE;
    *prclDest = {0, 0, w->cx, w->cy};
    return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, SHORT cwpt) {
    if (!SessionOpen() || !pptl || cwpt < 0) return FALSE;
    // The desktop and handle 0 both stand for the screen, with origin (0, 0). Both handles are
    // resolved before the first point is changed, so a failed call leaves the points as they were.
    POINTL from{0, 0}, to{0, 0};
    if (hwndFrom != HWND_DESKTOP && hwndFrom != 0) {
        Window* w = WindowOf(hwndFrom);
        if (!w) return FALSE;
        from = ScreenOrigin(w);
    }
    if (hwndTo != HWND_DESKTOP && hwndTo != 0) {
        Window* w = WindowOf(hwndTo);
        if (!w) return FALSE;
        to = ScreenOrigin(w);
    }
    for (SHORT i = 0; i < cwpt; ++i) {
        pptl[i].x = LONG(ULONG(pptl[i].x) + ULONG(from.x) - ULONG(to.x));  // wraps, as 32-bit sums do
        pptl[i].y = LONG(ULONG(pptl[i].y) + ULONG(from.y) - ULONG(to.y));
    }
    return TRUE;
}

LONG WinQuerySysValue(HWND, SHORT iSysValue) {
    if (!SessionOpen()) return 0;
    switch (iSysValue) {
    case SV_CXSCREEN:
        return CurrentSession().backend->screenWidth();
    case SV_CYSCREEN:
        return CurrentSession().backend->screenHeight();
    case SV_CXBORDER:
    case SV_CYBORDER:
        // Borders are equally wide on all sides, so the x and y values share one answer, already
        // scaled.
        return FrameBorderWidth(FS_BORDER);
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME:
        return FrameBorderWidth(FS_DLGBORDER);
    default:
        return 0;
    }
}
