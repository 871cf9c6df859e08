// Windows: the session, the handle table, classes, the frame class,
// positions, visibility, activation and focus.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/graphics/pointer.h"
#include "platform/wm/wm_state.h"

namespace tv::wm {
namespace {

// Keeps windows in a table keyed by handle and tracks their order, visibility, focus and painting
// needs. The table owns the Window objects, while lists and state fields hold plain handles that
// Find turns into pointers. CreateImpl links a window in and sends WM_CREATE; later changes mark
// areas through Invalidate, FindPaint picks what to paint next, and PresentDirty hands finished
// canvases to the backend. Coordinates grow upward from the bottom left until ToPixels flips them.
// WinInitialize has to run before windows can be created, and a message handler may destroy
// windows, so pointers are often looked up again after a send.
State* g_state = nullptr;

// The id WinCreateStdWindow gives to the client window it creates.
constexpr USHORT kFidClient = 0x8008;

// The map is built on the first call, so classes can be registered before WinInitialize. It is not
// part of State and therefore outlives WinTerminate.
std::map<USHORT, PFNWP>& Predefined() {
    static std::map<USHORT, PFNWP> classes;
    return classes;
}

MRESULT FrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

PFNWP ResolveClass(PCSZ cls, USHORT* number) {
    *number = ClassNumberOf(cls);
    // A nonzero number means cls is a number packed into a pointer, not a string, so this branch
    // must return without ever reading through cls.
    if (*number != 0) {
        if (*number == WC_FRAME_NUM) return FrameProc;
        auto it = Predefined().find(*number);
        return it == Predefined().end() ? nullptr : it->second;
    }
    if (cls == nullptr) return nullptr;
    auto it = S().classes.find(cls);
    return it == S().classes.end() ? nullptr : it->second.proc;
}

// Windows of a top-level window in painting order (parents before children,
// lower siblings before higher ones).
void PaintOrder(Window* w, std::vector<Window*>& out) {
    // The children list runs from bottom to top, so walking it forwards puts the topmost sibling
    // last.
    out.push_back(w);
    for (HWND c : w->children)
        if (Window* cw = Find(c)) PaintOrder(cw, out);
}

RECTL RectInTop(const Window* w) {
    POINTL o = OffsetInTop(w);
    return {o.x, o.y, o.x + w->cx, o.y + w->cy};
}

// Visible part of a window in its top-level window's coordinates.
RECTL VisibleInTop(const Window* w) {
    // Clips against every ancestor up to the top-level window. A child at x 10 and 100 wide inside
    // a top-level window 50 wide yields 10 to 50. Siblings lying on top are not subtracted, and a
    // missing parent gives an empty rectangle.
    RECTL r = RectInTop(w);
    for (const Window* p = w; !p->topLevel;) {
        p = Find(p->parent);
        if (!p) return {0, 0, 0, 0};
        r = Intersect(r, RectInTop(p));
    }
    return r;
}

// True only if the window and all its ancestors have WS_VISIBLE and none is being destroyed. A
// parent chain that ends before a top-level window counts as not showing.
bool Showing(const Window* w) {
    for (; w; w = w->topLevel ? nullptr : Find(w->parent)) {
        if (!(w->style & WS_VISIBLE) || w->destroying) return false;
        if (w->topLevel) return true;
    }
    return false;
}

void EnsureSurface(Window* w) {
    // The surface is made on first show and then kept through hiding, with 0 meaning none yet.
    if (w->surface) return;
    Backend* b = S().backend.get();
    SurfaceId owner = 0;
    // Stays 0 if there is no owner or the owner's top-level window has no surface so far.
    if (Window* o = Find(w->owner)) owner = WindowSurface(TopLevelOf(o->hwnd));
    ScreenRect r{w->x, w->y, std::max(1, w->cx), std::max(1, w->cy)};
    w->surface = b->createSurface(w->kind, r, owner, w->text);
    if (w->hasIcon) b->setIcon(w->surface, w->icon);
}

void SendSetFocus(HWND to, HWND other, bool gained) {
    if (Find(to)) WinSendMsg(to, WM_SETFOCUS, other, gained ? TRUE : FALSE);
}

void SetFocusImpl(HWND hwnd);

void Activate(Window* top) {
    State& s = S();
    if (!top || !top->topLevel || top->destroying) return;
    // Raise it.
    auto it = std::find(s.zOrder.begin(), s.zOrder.end(), top->hwnd);
    // Skipped when the window is already last in the list, which is the top. Raising comes before
    // the check for the active window, so an active window that was covered still comes up.
    if (it != s.zOrder.end() && it + 1 != s.zOrder.end()) {
        s.zOrder.erase(it);
        s.zOrder.push_back(top->hwnd);
        if (top->surface) s.backend->raiseSurface(top->surface);
    }
    if (s.active == top->hwnd) return;
    HWND old = s.active;
    // Remembers where the focus was, so that activating the old window again can restore it. A
    // focus that lies in some other window is not recorded here.
    if (Window* ow = Find(old); ow && TopLevelOf(s.focus) == old) ow->lastFocus = s.focus;
    // Set before the messages go out, so a handler that asks sees the new window, and a nested
    // Activate for it returns early.
    s.active = top->hwnd;
    if (Find(old)) WinSendMsg(old, WM_ACTIVATE, FALSE, top->hwnd);
    WinSendMsg(top->hwnd, WM_ACTIVATE, TRUE, old);
    HWND want = top->lastFocus;
    // Uses the remembered focus if it still exists inside this window, otherwise the client,
    // otherwise the window itself.
    if (!Find(want) || TopLevelOf(want) != top->hwnd) want = Find(top->client) ? top->client : top->hwnd;
    // Leaves a focus alone that is already inside. This also ends the mutual calls: SetFocusImpl
    // stores s.focus before it calls Activate, so this test fails on that path.
    if (TopLevelOf(s.focus) != top->hwnd) SetFocusImpl(want);
}

// Moves the focus, tells the loser first, activates the new top-level window if needed, then tells
// the winner. HWND_DESKTOP and 0 both mean no focus; an unknown handle changes nothing.
void SetFocusImpl(HWND hwnd) {
    State& s = S();
    if (hwnd == HWND_DESKTOP) hwnd = 0;
    if (hwnd && !Find(hwnd)) return;
    if (s.focus == hwnd) return;
    HWND old = s.focus;
    if (Window* ot = Find(TopLevelOf(old))) ot->lastFocus = old;
    s.focus = hwnd;
    if (old) SendSetFocus(old, hwnd, false);
    if (hwnd) {
        Window* top = Find(TopLevelOf(hwnd));
        if (top) {
            top->lastFocus = hwnd;
            if (s.active != top->hwnd) Activate(top);
        }
        // Handlers run by the two steps above may have moved the focus elsewhere, so the gain is
        // reported only if hwnd still holds it.
        if (s.focus == hwnd) SendSetFocus(hwnd, old, true);
    }
}

void ShowImpl(Window* w, bool show) {
    State& s = S();
    bool visible = (w->style & WS_VISIBLE) != 0;
    if (visible == show) return;
    // Must come before the style bit is cleared, because Showing would be false afterwards and the
    // parent would not be repainted.
    if (!show && !w->topLevel && Showing(w)) {
        // Uncover what lies below.
        if (Window* p = Find(w->parent)) Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
    }
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (w->topLevel) {
        if (show) {
            EnsureSurface(w);
            // Showing a top-level window also moves it to the top of the order.
            auto it = std::find(s.zOrder.begin(), s.zOrder.end(), w->hwnd);
            if (it != s.zOrder.end()) {
                s.zOrder.erase(it);
                s.zOrder.push_back(w->hwnd);
            }
        }
        if (w->surface) s.backend->showSurface(w->surface, show);
        // Clears the active window without picking a successor.
        if (!show && s.active == w->hwnd) s.active = 0;
    }
    // Needs the style bit set above, since Invalidate ignores windows that are not showing.
    if (show) InvalidateAll(w);
    WinSendMsg(w->hwnd, WM_SHOW, show ? TRUE : FALSE, 0);
}

// Fits the client inside the border. A 200 by 100 frame with a 3-pixel dialog border gets a client
// at 3,3 sized 194 by 94. Windows without a client are left alone, which lets WinSetWindowPos call
// this for any window.
void LayoutFrame(Window* frame) {
    Window* c = Find(frame->client);
    if (!c) return;
    int b = FrameBorderWidth(frame->style);
    WinSetWindowPos(c->hwnd, 0, SHORT(b), SHORT(b), SHORT(std::max(0, frame->cx - 2 * b)),
                    SHORT(std::max(0, frame->cy - 2 * b)), SWP_MOVE | SWP_SIZE);
}

// Builds a window, links it to its parent or the top-level order, and lets the procedure accept it
// through WM_CREATE. Returns 0 for an unknown class or parent, for a nonzero WM_CREATE result, or
// if the window was destroyed during that message.
HWND CreateImpl(HWND parent, PCSZ cls, PCSZ name, ULONG style, int x, int y, int cx, int cy, HWND owner,
                HWND behind, USHORT id, PVOID ctlData, SurfaceKind kind,
                const std::function<void(HWND)>& onHandle) {
    if (!Active()) return 0;
    State& s = S();
    USHORT number = 0;
    PFNWP proc = ResolveClass(cls, &number);
    if (!proc) return 0;
    Window* pw = nullptr;
    if (parent != HWND_DESKTOP) {
        pw = Find(parent);
        if (!pw) return 0;
    }
    auto w = std::make_unique<Window>();
    HWND hwnd = s.nextHwnd++;
    w->hwnd = hwnd;
    w->parent = parent;
    // An owner handle that does not exist becomes 0 rather than failing the creation.
    w->owner = (owner == HWND_DESKTOP || Find(owner)) ? owner : 0;
    w->proc = proc;
    w->classNum = number;
    // Starts hidden even if WS_VISIBLE was asked for. ShowImpl at the end does nothing unless the
    // bit changes, so setting it here would skip the surface and WM_SHOW.
    w->style = style & ~WS_VISIBLE;
    w->id = id;
    w->text = name ? name : "";
    w->x = x;
    w->y = y;
    w->cx = std::max(0, cx);
    w->cy = std::max(0, cy);
    w->ctlData = ctlData;
    Window* raw = w.get();
    if (!pw) {
        raw->topLevel = true;
        raw->kind = kind;
        // The canvas is at least 1 by 1, even though the window itself may have size zero.
        raw->canvas.resize(std::max(1, raw->cx), std::max(1, raw->cy), SysColor(CLR_BACKGROUND));
        s.zOrder.push_back(hwnd);
    } else if (behind == HWND_BOTTOM) {
        pw->children.insert(pw->children.begin(), hwnd);
    } else {
        // Any value other than HWND_BOTTOM puts the child on top.
        pw->children.push_back(hwnd);
    }
    // The table takes ownership and w is empty from here on; raw still points to the same object.
    s.windows[hwnd] = std::move(w);
    // Runs before WM_CREATE, so the caller can store the handle where the handler of that message
    // will look for it.
    if (onHandle) onHandle(hwnd);
    MRESULT r = WinSendMsg(hwnd, WM_CREATE, 0, 0);
    // The handler may have destroyed the window, in which case raw must not be touched.
    if (!Find(hwnd)) return 0;
    if (r != 0) {
        WinDestroyWindow(hwnd);
        return 0;
    }
    if (style & WS_VISIBLE) ShowImpl(raw, true);
    return hwnd;
}

void Unlink(Window* w) {
    State& s = S();
    if (w->topLevel) {
        s.zOrder.erase(std::remove(s.zOrder.begin(), s.zOrder.end(), w->hwnd), s.zOrder.end());
    } else if (Window* p = Find(w->parent)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), w->hwnd), p->children.end());
    }
}

// Border colours: a thin dark line for FS_BORDER; for dialogs a dark outer
// line around a calm two-pixel band.
constexpr uint32_t kBorderColor = Argb(60, 60, 60);
constexpr uint32_t kDlgOuter = Argb(70, 76, 88);
constexpr uint32_t kDlgBand = Argb(150, 160, 178);

MRESULT FrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Window* w = Find(hwnd);
    switch (msg) {
        case WM_CLOSE:
            // The client decides about closing and its answer becomes the result. Without a client
            // the default procedure gets the message.
            if (Find(w->client)) return WinSendMsg(w->client, WM_CLOSE, mp1, mp2);
            break;
        default:
            break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void PaintFrame(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    RECTL r{0, 0, w->cx, w->cy};
    bool dlg = (w->style & FS_DLGBORDER) != 0;
    FillRectArgb(hps, r, dlg ? SysColor(CLR_PALEGRAY) : SysColor(CLR_BACKGROUND));
    if (dlg) {
        FrameRect(hps, r, 1, kDlgOuter);
        RECTL in{1, 1, w->cx - 1, w->cy - 1};
        // One outer pixel plus this band of 3 - 1 = 2 pixels fills exactly the border that
        // LayoutFrame leaves free.
        FrameRect(hps, in, FrameBorderWidth(w->style) - 1, kDlgBand);
    } else if (w->style & FS_BORDER) {
        FrameRect(hps, r, 1, kBorderColor);
    }
    WinEndPaint(hps);
}

// Dereferences without a check, so call it only while Active() is true.
State& S() { return *g_state; }
bool Active() { return g_state != nullptr; }

// Gives null before WinInitialize and for unknown or destroyed handles. The pointer is valid only
// until the window is destroyed, so do not keep it across a message send.
Window* Find(HWND hwnd) {
    if (!g_state) return nullptr;
    auto it = g_state->windows.find(hwnd);
    return it == g_state->windows.end() ? nullptr : it->second.get();
}

// Sums positions up to, but not including, the top-level window. A child at 5,5 in a client at 3,3
// gives 8,8; a top-level window gives 0,0.
POINTL OffsetInTop(const Window* w) {
    POINTL o{0, 0};
    while (w && !w->topLevel) {
        o.x += w->x;
        o.y += w->y;
        w = Find(w->parent);
    }
    return o;
}

POINTL ScreenOrigin(const Window* w) {
    POINTL o = OffsetInTop(w);
    if (Window* top = Find(TopLevelOf(w->hwnd))) {
        o.x += top->x;
        o.y += top->y;
    }
    return o;
}

// Shifts the clipped area back so that 0,0 is the window's own bottom left corner.
RECTL VisibleRect(const Window* w) {
    RECTL r = VisibleInTop(w);
    POINTL o = OffsetInTop(w);
    return {r.xLeft - o.x, r.yBottom - o.y, r.xRight - o.x, r.yTop - o.y};
}

PixRect ToPixels(const Window* w, const RECTL& rcl) {
    POINTL o = OffsetInTop(w);
    const Window* top = Find(TopLevelOf(w->hwnd));
    int h = top ? top->canvas.height() : 0;
    // Far-out rectangles are brought into a range where the sums cannot
    // overflow; everything beyond the canvas is clipped away anyway.
    auto c = [](int64_t v) { return int(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); };
    int64_t l = c(int64_t(o.x) + rcl.xLeft), r = c(int64_t(o.x) + rcl.xRight);
    // Canvas rows count downward, so the top edge is the height minus yTop. With a canvas 100 high
    // and no offset, yBottom 10 and yTop 30 become row 70 and a height of 20.
    int64_t t = c(int64_t(h) - (int64_t(o.y) + rcl.yTop)), b = c(int64_t(h) - (int64_t(o.y) + rcl.yBottom));
    return {int(l), int(t), int(r - l), int(b - t)};
}

// Marks an area, given in the window's own coordinates, for repainting. It is clipped to the
// visible part first, so hidden windows and areas outside an ancestor leave no mark.
void Invalidate(Window* w, const RECTL& rcl) {
    if (!w || !Showing(w)) return;
    Window* top = Find(TopLevelOf(w->hwnd));
    if (!top) return;
    POINTL o = OffsetInTop(w);
    RECTL r = Intersect({rcl.xLeft + o.x, rcl.yBottom + o.y, rcl.xRight + o.x, rcl.yTop + o.y}, VisibleInTop(w));
    if (IsEmpty(r)) return;
    std::vector<Window*> order;
    PaintOrder(top, order);
    bool after = false;
    for (Window* x : order) {
        // Windows before w in painting order lie beneath it and stay as they are. Those after it,
        // such as its children and higher siblings, may cover the area and have to be painted
        // again over it.
        if (x == w) after = true;
        if (!after || !Showing(x)) continue;
        RECTL part = Intersect(r, VisibleInTop(x));
        if (IsEmpty(part)) continue;
        POINTL xo = OffsetInTop(x);
        RECTL local{part.xLeft - xo.x, part.yBottom - xo.y, part.xRight - xo.x, part.yTop - xo.y};
        if (x->invalid) {
            // Only one rectangle is kept per window, so it grows to enclose both areas: 0 to 10
            // and 50 to 60 become 0 to 60.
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
    State& s = S();
    // Goes from the bottom top-level window upward. The invalid mark is not cleared here, so the
    // same window is returned until something else clears it.
    for (HWND t : s.zOrder) {
        Window* top = Find(t);
        if (!top || !Showing(top)) continue;
        std::vector<Window*> order;
        PaintOrder(top, order);
        for (Window* x : order)
            if (x->invalid && Showing(x)) return x;
    }
    return nullptr;
}

void PresentDirty() {
    State& s = S();
    for (HWND t : s.zOrder) {
        Window* top = Find(t);
        // A hidden window keeps its dirty flag, so its canvas is presented once it is visible
        // again.
        if (top && top->dirty && top->surface && (top->style & WS_VISIBLE)) {
            s.backend->present(top->surface, top->canvas);
            top->dirty = false;
        }
    }
}

}  // namespace tv::wm

// ---------------------------------------------------------------- tv:: (wm.h)
namespace tv {
using namespace wm;

Backend* CurrentBackend() { return Active() ? S().backend.get() : nullptr; }
Font* SystemFont() { return Active() ? S().font : nullptr; }
uint64_t NowMs() { return Active() ? S().backend->nowMs() : 0; }
std::string ClipboardText() { return Active() ? S().backend->clipboardText() : std::string(); }

bool RegisterPredefinedClass(USHORT number, PFNWP proc) {
    if (number == 0 || !proc) return false;
    // Registering the same number again replaces the earlier procedure.
    Predefined()[number] = proc;
    return true;
}

USHORT ClassNumberOf(PCSZ pszClass) {
    auto v = reinterpret_cast<uintptr_t>(pszClass);
    // Values from 0xFFFF0000 to 0xFFFFFFFF carry a class number in their low 16 bits, so
    // 0xFFFF0001 gives 1. On 64-bit systems the upper half must be zero. A result of 0 means the
    // argument is to be treated as a name or null.
    if ((v & ~uintptr_t(0xFFFF)) == uintptr_t(0xFFFF0000u)) return USHORT(v & 0xFFFF);
    return 0;
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }
ULONG WindowStyle(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->style : 0;
}
void SetWindowStyle(HWND hwnd, ULONG style) {
    // WS_VISIBLE keeps its current value, because showing and hiding also involve the surface,
    // repainting and WM_SHOW, which ShowImpl handles.
    if (Window* w = Find(hwnd)) w->style = (style & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
}
USHORT WindowId(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->id : 0;
}
USHORT WindowClassNumber(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->classNum : 0;
}
HWND WindowParent(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->parent : 0;
}
HWND WindowOwner(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->owner : 0;
}
std::vector<HWND> WindowChildren(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->children : std::vector<HWND>{};
}
bool IsTopLevel(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->topLevel;
}
// A top-level window returns itself. The result is 0 if the handle is unknown or the parent chain
// is broken.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && !w->topLevel) w = Find(w->parent);
    return w ? w->hwnd : 0;
}
bool IsWindowShowing(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && Showing(w);
}
std::string WindowText(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->text : std::string();
}
bool WindowRect(HWND hwnd, RECTL* rcl) {
    Window* w = Find(hwnd);
    if (!w || !rcl) return false;
    *rcl = {w->x, w->y, w->x + w->cx, w->y + w->cy};
    return true;
}
HWND ChildWindowAt(HWND parent, LONG x, LONG y) {
    Window* p = Find(parent);
    if (!p) return 0;
    // Searches from the topmost child down, so the one seen at the point wins. Left and bottom
    // edges belong to a child, right and top edges do not: x 10 with width 5 covers 10 to 14.
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        Window* c = Find(*it);
        if (c && (c->style & WS_VISIBLE) && !c->destroying && x >= c->x && y >= c->y && x < c->x + c->cx &&
            y < c->y + c->cy)
            return c->hwnd;
    }
    return 0;
}
// Descends to the innermost visible child, turning the point into that child's coordinates at each
// level. If no child is hit the result is top itself, even when the point lies outside it.
HWND WindowAt(HWND top, LONG x, LONG y) {
    HWND cur = top;
    for (;;) {
        HWND c = ChildWindowAt(cur, x, y);
        if (!c) return cur;
        Window* cw = Find(c);
        x -= cw->x;
        y -= cw->y;
        cur = c;
    }
}
// Returns the previous procedure so that the new one can pass messages on to it. Null means
// nothing was changed.
PFNWP SetWindowProc(HWND hwnd, PFNWP proc) {
    Window* w = Find(hwnd);
    if (!w || !proc) return nullptr;
    PFNWP old = w->proc;
    w->proc = proc;
    return old;
}
PFNWP WindowProc(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->proc : nullptr;
}
PVOID WindowCtlData(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->ctlData : nullptr;
}
void SetWindowState(HWND hwnd, std::shared_ptr<void> state) {
    if (Window* w = Find(hwnd)) w->state = std::move(state);
}
// The raw pointer does not keep the state alive; it may dangle after SetWindowState or the
// window's destruction.
void* WindowState(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->state.get() : nullptr;
}
HWND CreateTopLevelWindow(SurfaceKind kind, PCSZ pszClass, PCSZ pszName, ULONG flStyle, const RECTL& r,
                          HWND hwndOwner, USHORT id, PVOID pCtlData) {
    return CreateImpl(HWND_DESKTOP, pszClass, pszName, flStyle, r.xLeft, r.yBottom, r.xRight - r.xLeft,
                      r.yTop - r.yBottom, hwndOwner, HWND_TOP, id, pCtlData, kind, {});
}
SurfaceId WindowSurface(HWND hwnd) {
    Window* w = Find(TopLevelOf(hwnd));
    return w ? w->surface : 0;
}
int FrameBorderWidth(ULONG frameStyle) {
    // The dialog border wins if both bits are set, matching the order in PaintFrame.
    if (frameStyle & FS_DLGBORDER) return 3;
    if (frameStyle & FS_BORDER) return 1;
    return 0;
}

HWND FocusWindow() { return Active() ? S().focus : 0; }
HWND ActiveWindow() { return Active() ? S().active : 0; }
void SetCapture(HWND hwnd) {
    if (!Active()) return;
    State& s = S();
    // 0 or an unknown handle releases the capture.
    HWND want = Find(hwnd) ? hwnd : 0;
    if (s.capture == want) return;
    s.capture = want;
    s.backend->capturePointer(want != 0);
}
HWND CaptureWindow() { return Active() ? S().capture : 0; }
// Buttons 1 to 3 map to bits 0 to 2, so button 3 tests the value 4. The range check also keeps the
// shift count valid.
bool ButtonDown(int button) { return Active() && button >= 1 && button <= 3 && (S().buttons & (1u << (button - 1))); }
POINTL PointerPos() { return Active() ? S().pointer : POINTL{0, 0}; }

}  // namespace tv

// ---------------------------------------------------------------- API
using namespace tv;
using namespace tv::wm;

// Repeated calls succeed without creating new state. Failing to get a display or font ends the
// process with status 1 instead of returning an error.
HAB WinInitialize(USHORT) {
    if (Active()) return 1;
    BlockQuitSignals();
    g_state = new State;
    std::string error;
    g_state->backend = OpenBackend(&error);
    if (!g_state->backend) {
        // The message already starts with the words the other branch would add, so they are not
        // printed twice.
        if (error.rfind("cannot open a display", 0) == 0)
            std::fprintf(stderr, "tirvasol: %s\n", error.c_str());
        else
            std::fprintf(stderr, "tirvasol: cannot open a display: %s\n",
                         error.empty() ? "no display backend is available." : error.c_str());
        std::exit(1);
    }
    g_state->font = Font::System(g_state->backend->dpi(), &error);
    if (!g_state->font) {
        std::fprintf(stderr, "tirvasol: %s\n", error.empty() ? "no usable font was found." : error.c_str());
        std::exit(1);
    }
    StartSignalThread();
    return 1;
}

BOOL WinTerminate(HAB) {
    if (!Active()) return FALSE;
    // Whatever the program left behind goes now, top-level windows last-first.
    while (!S().zOrder.empty()) {
        HWND h = S().zOrder.back();
        // Destruction is refused for a handle that is unknown or already being destroyed. Dropping
        // it from the list keeps the loop from running forever.
        if (!WinDestroyWindow(h)) S().zOrder.pop_back();
    }
    StopSignalThread();
    // Comes after the windows are gone, since destroying them still calls the backend.
    S().backend.reset();
    delete g_state;
    // Makes Active() false again, so later calls fall into their inactive branches and
    // WinInitialize can start afresh.
    g_state = nullptr;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, SHORT) { return Active() ? 1 : 0; }

BOOL WinDestroyMsgQueue(HMQ) {
    if (!Active()) return FALSE;
    S().queue.clear();
    return TRUE;
}

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT) {
    // The test for a packed number stands before *pszClassName, because such a value must not be
    // read as a string.
    if (!Active() || !pszClassName || !pfnWndProc || ClassNumberOf(pszClassName) != 0 || !*pszClassName) return FALSE;
    // A second registration replaces the first for new windows; existing ones keep the procedure
    // copied into them at creation.
    S().classes[pszClassName] = {pfnWndProc, flStyle};
    return TRUE;
}

// Creates a hidden frame of size zero, then its client, and only then shows and activates the
// frame. If the client cannot be created, the frame is destroyed too and 0 is returned.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG styleClient, HMODULE hmod, USHORT idResources, HWND* phwndClient) {
    if (phwndClient) *phwndClient = 0;
    if (!Active()) return 0;
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    ULONG frameStyle = flStyle & ~WS_VISIBLE;
    if (fcf & FCF_BORDER) frameStyle |= FS_BORDER;
    if (fcf & FCF_DLGBORDER) frameStyle |= FS_DLGBORDER;
    HWND frame = CreateImpl(hwndParent, WC_FRAME, pszTitle, frameStyle, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                            SurfaceKind::Main, {});
    Window* fw = Find(frame);
    if (!fw) return 0;
    // The icon has to be in place before the frame is shown, as EnsureSurface passes it on when it
    // creates the surface. A missing or unreadable icon does not stop the creation.
    if ((fcf & FCF_ICON) && fw->topLevel) {
        const BYTE* data = nullptr;
        ULONG cb = 0;
        std::string err;
        if (DosGetResource2(hmod, RT_POINTER, idResources, &data, &cb) && tv::DecodePointer(data, cb, &fw->icon, &err))
            fw->hasIcon = true;
    }
    if (pszClientClass) {
        // The first client becomes the main one even without FCF_TASKLIST; a later one takes over
        // only with that flag.
        bool taskList = (fcf & FCF_TASKLIST) || S().mainClient == 0;
        HWND client = CreateImpl(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                 kFidClient, nullptr, SurfaceKind::Main, [&](HWND h) {
                                     // Runs before the client's WM_CREATE, so that handler can
                                     // already rely on the caller's variable and on the frame
                                     // knowing its client.
                                     if (phwndClient) *phwndClient = h;
                                     if (Window* f = Find(frame)) f->client = h;
                                     if (taskList) S().mainClient = h;
                                 });
        // The client's WM_CREATE handler may have destroyed the frame, so the earlier pointer
        // cannot be reused.
        fw = Find(frame);
        if (!client || !fw) {
            if (phwndClient) *phwndClient = 0;
            if (fw) WinDestroyWindow(frame);
            return 0;
        }
        LayoutFrame(fw);
    }
    if (flStyle & WS_VISIBLE) {
        ShowImpl(fw, true);
        Activate(fw);
    }
    return frame;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, SHORT x, SHORT y, SHORT cx, SHORT cy,
                     HWND hwndOwner, HWND hwndInsertBehind, USHORT id, PVOID pCtlData, PVOID) {
    // A dialog surface needs both the dialog border and the frame class. The kind matters only for
    // top-level windows.
    SurfaceKind kind = ((flStyle & FS_DLGBORDER) && ClassNumberOf(pszClass) == WC_FRAME_NUM) ? SurfaceKind::Dialog
                                                                                             : SurfaceKind::Main;
    return CreateImpl(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner, hwndInsertBehind, id, pCtlData,
                      kind, {});
}

// Hides the window, destroys its children, sends WM_DESTROY, then clears references to the handle
// and frees the object. A nested call for the same window returns FALSE because of the destroying
// flag.
BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    State& s = S();
    // Read before the flag is set, because Showing is false for a window being destroyed.
    bool wasShowing = Showing(w);
    w->destroying = true;
    if (w->topLevel) {
        if (w->surface) s.backend->showSurface(w->surface, false);
    } else if (wasShowing) {
        if (Window* p = Find(w->parent)) {
            w->destroying = false;  // let the uncovered area include siblings above
            Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
            w->destroying = true;
        }
    }
    // A copy is needed since each destroyed child removes itself from w->children. The topmost
    // child goes first.
    std::vector<HWND> kids = w->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) WinDestroyWindow(*it);
    // The window is still in the table here, so its handler can query it, but its children are
    // already gone.
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    w = Find(hwnd);
    if (!w) return TRUE;
    RemoveTimersOf(hwnd);
    for (auto it = s.spaces.begin(); it != s.spaces.end();)
        it = it->second.hwnd == hwnd ? s.spaces.erase(it) : std::next(it);
    if (s.focus == hwnd) s.focus = 0;
    if (s.capture == hwnd) SetCapture(0);
    if (s.mainClient == hwnd) s.mainClient = 0;
    Unlink(w);
    bool wasActive = s.active == hwnd;
    if (wasActive) s.active = 0;
    // Saved now because erasing the table entry frees w.
    HWND owner = w->owner;
    if (w->topLevel && w->surface) s.backend->destroySurface(w->surface);
    s.windows.erase(hwnd);
    if (wasActive) {
        // Activation passes to the owner's top-level window if that is showing; otherwise no
        // window is active.
        Window* next = Find(TopLevelOf(owner));
        if (next && Showing(next)) Activate(next);
    }
    return TRUE;
}

HWND WinQueryWindow(HWND hwnd, SHORT cmd, BOOL) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    const std::vector<HWND>* sib = nullptr;
    if (!w->topLevel) {
        if (Window* p = Find(w->parent)) sib = &p->children;
    } else {
        sib = &S().zOrder;
    }
    // Without a sibling list this is an empty iterator, so the cases below test sib before they
    // use pos.
    auto pos = sib ? std::find(sib->begin(), sib->end(), hwnd) : std::vector<HWND>::const_iterator{};
    switch (cmd) {
        case QW_PARENT:
            return w->parent;
        case QW_OWNER:
            return w->owner;
        case QW_NEXT:  // the sibling below
            // Lists run from bottom to top. In A, B, C the next of B is A and the previous is C;
            // at either end the result is 0.
            return (sib && pos != sib->begin() && pos != sib->end()) ? *(pos - 1) : 0;
        case QW_PREV:  // the sibling above
            return (sib && pos != sib->end() && pos + 1 != sib->end()) ? *(pos + 1) : 0;
        case QW_TOP:
            return w->children.empty() ? 0 : w->children.back();
        case QW_BOTTOM:
            return w->children.empty() ? 0 : w->children.front();
        default:
            return 0;
    }
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    State& s = S();
    // Coordinates and sizes without their flag are ignored and the current values stay.
    int nx = (fs & SWP_MOVE) ? x : w->x;
    int ny = (fs & SWP_MOVE) ? y : w->y;
    int ncx = (fs & SWP_SIZE) ? std::max<int>(0, cx) : w->cx;
    int ncy = (fs & SWP_SIZE) ? std::max<int>(0, cy) : w->cy;
    bool moved = nx != w->x || ny != w->y;
    bool sized = ncx != w->cx || ncy != w->cy;
    if (moved || sized) {
        int ocx = w->cx, ocy = w->cy;
        // The old place is marked before the fields change, so the parent repaints what the window
        // leaves behind.
        if (!w->topLevel && Showing(w)) {
            if (Window* p = Find(w->parent)) Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
        }
        w->x = nx;
        w->y = ny;
        w->cx = ncx;
        w->cy = ncy;
        if (w->topLevel) {
            // Only a new size needs a new canvas and a repaint; a moved top-level window keeps its
            // contents.
            if (sized) w->canvas.resize(std::max(1, ncx), std::max(1, ncy), SysColor(CLR_BACKGROUND));
            if (w->surface) s.backend->setSurfaceRect(w->surface, {nx, ny, std::max(1, ncx), std::max(1, ncy)});
            if (sized) InvalidateAll(w);
        } else {
            InvalidateAll(w);
        }
        if (sized) {
            // Carries the old size first and the new size second.
            WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
            // Handlers may destroy the window, so it is looked up again after each message.
            if ((w = Find(hwnd)) == nullptr) return TRUE;
            LayoutFrame(w);
        }
        if (moved) WinSendMsg(hwnd, WM_MOVE, 0, 0);
        if ((w = Find(hwnd)) == nullptr) return TRUE;
    }
    if (fs & SWP_ZORDER) {
        std::vector<HWND>* sib = w->topLevel ? &s.zOrder : (Find(w->parent) ? &Find(w->parent)->children : nullptr);
        if (sib) {
            sib->erase(std::remove(sib->begin(), sib->end(), hwnd), sib->end());
            if (hwndInsertBehind == HWND_BOTTOM) {
                sib->insert(sib->begin(), hwnd);
            } else {
                auto at = std::find(sib->begin(), sib->end(), hwndInsertBehind);
                // Inserting at the found position puts the window directly below hwndInsertBehind:
                // moving C behind B in A, B, C gives A, C, B. A handle that is not a sibling puts
                // it on top.
                sib->insert(hwndInsertBehind == HWND_TOP || at == sib->end() ? sib->end() : at, hwnd);
            }
            if (w->topLevel && w->surface && hwndInsertBehind == HWND_TOP) s.backend->raiseSurface(w->surface);
            InvalidateAll(w);
        }
    }
    if (fs & SWP_SHOW) ShowImpl(w, true);
    if (fs & SWP_HIDE) ShowImpl(w, false);
    // Runs after showing, so the surface exists when Activate raises it.
    if ((fs & SWP_ACTIVATE) && Find(hwnd)) Activate(Find(TopLevelOf(hwnd)));
    return TRUE;
}

BOOL WinCalcFrameRect(HWND hwndFrame, RECTL* prcl, BOOL fClient) {
    Window* w = Find(hwndFrame);
    if (!w || !prcl) return FALSE;
    int b = FrameBorderWidth(w->style);
    if (fClient) b = -b;  // frame rectangle -> client rectangle
    // Unsigned arithmetic makes extreme values wrap instead of overflowing a signed type. With a
    // 3-pixel border, 0 to 100 becomes -3 to 103, or 3 to 97 when fClient negates b.
    prcl->xLeft = LONG(ULONG(prcl->xLeft) - ULONG(b));
    prcl->yBottom = LONG(ULONG(prcl->yBottom) - ULONG(b));
    prcl->xRight = LONG(ULONG(prcl->xRight) + ULONG(b));
    prcl->yTop = LONG(ULONG(prcl->yTop) + ULONG(b));
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prclDest) {
    if (!prclDest) return FALSE;
    if (hwnd == HWND_DESKTOP && Active()) {
        *prclDest = {0, 0, S().backend->screenWidth(), S().backend->screenHeight()};
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    *prclDest = {0, 0, w->cx, w->cy};
    return TRUE;
}

// Converts through screen coordinates, with 0 and HWND_DESKTOP both standing for the screen. From
// a window at x 100 to one at x 30, the point 5 becomes 75.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, SHORT cwpt) {
    if (!Active() || !pptl || cwpt < 0) return FALSE;
    POINTL from{0, 0}, to{0, 0};
    if (hwndFrom != HWND_DESKTOP && hwndFrom != 0) {
        Window* w = Find(hwndFrom);
        if (!w) return FALSE;
        from = ScreenOrigin(w);
    }
    if (hwndTo != HWND_DESKTOP && hwndTo != 0) {
        Window* w = Find(hwndTo);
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
    if (!Active()) return 0;
    switch (iSysValue) {
        case SV_CXSCREEN:
            return S().backend->screenWidth();
        case SV_CYSCREEN:
            return S().backend->screenHeight();
        case SV_CXBORDER:
        case SV_CYBORDER:
            return 1;
        case SV_CXDLGFRAME:
        case SV_CYDLGFRAME:
            // Taken from the same function as the layout, so reported and real dialog borders
            // agree.
            return FrameBorderWidth(FS_DLGBORDER);
        default:
            return 0;
    }
}

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
    // A child handle activates the top-level window that contains it.
    Window* top = Find(TopLevelOf(hwnd));
    if (!top) return FALSE;
    Activate(top);
    return TRUE;
}

BOOL WinSetFocus(HWND, HWND hwndSetFocus) {
    if (!Active()) return FALSE;
    if (hwndSetFocus != 0 && hwndSetFocus != HWND_DESKTOP && !Find(hwndSetFocus)) return FALSE;
    SetFocusImpl(hwndSetFocus);
    return TRUE;
}

HWND WinQueryFocus(HWND, BOOL) { return FocusWindow(); }

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    ShowImpl(w, fShow != FALSE);
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL) {
    if (!Active()) return FALSE;
    // Both values stand for the whole desktop and mark every top-level window; prcl is ignored in
    // that case.
    if (hwnd == HWND_DESKTOP || hwnd == 0) {
        for (HWND t : std::vector<HWND>(S().zOrder))
            if (Window* w = Find(t)) InvalidateAll(w);
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (prcl)
        Invalidate(w, *prcl);
    else
        InvalidateAll(w);
    return TRUE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    w->text = pszText ? pszText : "";
    InvalidateAll(w);
    return TRUE;
}

SHORT WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, CHAR* pchBuffer) {
    Window* w = Find(hwnd);
    if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
    // One byte is reserved for the terminator, so a buffer of 5 turns "window" into "wind" and 4
    // is returned. The SHORT buffer size also keeps the count within the return type.
    size_t n = std::min<size_t>(w->text.size(), size_t(cchBufferMax - 1));
    std::memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = '\0';
    return SHORT(n);
}

USHORT WinQueryWindowUShort(HWND hwnd, SHORT index) {
    Window* w = Find(hwnd);
    // 0 is returned for an unknown window or index as well, so it cannot be told apart from a real
    // id of 0.
    if (!w || index != QWS_ID) return 0;
    return w->id;
}
