// Windows: creation (also of frame and client together), destruction,
// visibility, relatives and text.
#include <cstring>

#include "platform/graphics/pointer.h"
#include "platform/window/observer.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

// The id of the client in a frame made by WinCreateStdWindow.
constexpr USHORT kFidClient = 0x8008;

// Runs when a top-level window is first shown; later calls keep the surface it has. A width or
// height of 0 is raised to 1 for the surface alone, the window's own size stays.
void EnsureSurface(Window* w) {
    if (w->surface) return;
    Backend* b = CurrentSession().backend.get();
    SurfaceId owner = 0;
    if (Window* o = WindowOf(w->owner)) owner = WindowSurface(TopLevelOf(o->hwnd));
    ScreenRect r{w->x, w->y, std::max(1, w->cx), std::max(1, w->cy)};
    w->surface = b->createSurface(w->kind, r, owner, w->text.empty() ? w->listName : w->text);
    if (w->style & WS_SAVEBITS) b->setSavesUnder(w->surface, true);
    if (w->hasIcon) b->setIcon(w->surface, w->icon);
}

// Top-level windows are listed in the session's zOrder, the others in their parent's children. A
// child whose parent is already gone has no list to leave.
void Unlink(Window* w) {
    Session& s = CurrentSession();
    if (w->topLevel) {
        s.zOrder.erase(std::remove(s.zOrder.begin(), s.zOrder.end(), w->hwnd), s.zOrder.end());
    } else if (Window* p = WindowOf(w->parent)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), w->hwnd), p->children.end());
    }
}

}  // namespace

// Does nothing when the style bit already has the wanted value, so no second WM_SHOW is sent for a
// repeated show or hide.
void ShowImpl(Window* w, bool show) {
    Session& s = CurrentSession();
    bool visible = (w->style & WS_VISIBLE) != 0;
    if (visible == show) return;
    // Has to come before the style bit is cleared, while the window still counts as showing. A
    // child at (10, 20) sized 30 x 40 uncovers 10, 20, 40, 60 in its parent.
    if (!show && !w->topLevel && Showing(w)) {
        // Uncover what lies below.
        if (Window* p = WindowOf(w->parent)) Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
    }
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (w->topLevel) {
        if (show) {
            SessionFont();  // a missing font ends the process before anything shows
            EnsureSurface(w);
            // The end of zOrder is the top, so showing a window also raises it.
            auto it = std::find(s.zOrder.begin(), s.zOrder.end(), w->hwnd);
            if (it != s.zOrder.end()) {
                s.zOrder.erase(it);
                s.zOrder.push_back(w->hwnd);
            }
        }
        // A window that was never shown has no surface, and hiding it leaves the backend alone.
        if (w->surface) s.backend->showSurface(w->surface, show);
        if (!show && s.active == w->hwnd) s.active = 0;
    }
    if (show) InvalidateAll(w);
    NotifyObserver([&](WindowObserver& o) { o.windowShown(w->hwnd, show); });
    WinSendMsg(w->hwnd, WM_SHOW, show ? TRUE : FALSE, 0);
}

// Shared by all creation calls. The class and the parent are checked before anything is stored, so
// a failure there leaves no trace. Returns 0 on every failure.
HWND CreateImpl(HWND parent, PCSZ cls, PCSZ name, ULONG style, int x, int y, int cx, int cy, HWND owner, HWND behind,
                USHORT id, PVOID ctlData, SurfaceKind kind, const std::function<void(HWND)>& onHandle) {
    if (!SessionOpen()) return 0;
    Session& s = CurrentSession();
    USHORT number = 0;
    PFNWP proc = ResolveClass(cls, &number);
    if (!proc) return 0;
    Window* pw = nullptr;
    if (parent != HWND_DESKTOP) {
        pw = WindowOf(parent);
        if (!pw) return 0;
    }
    auto w = std::make_unique<Window>();
    HWND hwnd = s.nextHwnd++;
    w->hwnd = hwnd;
    w->parent = parent;
    w->owner = (owner == HWND_DESKTOP || WindowOf(owner)) ? owner : 0;
    w->proc = proc;
    w->classNum = number;
    if (number == 0 && cls) w->className = cls;
    // Created hidden even when WS_VISIBLE is asked for: with the bit already set, ShowImpl at the
    // end would return early, without surface or WM_SHOW.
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
        raw->canvas.resize(std::max(1, raw->cx), std::max(1, raw->cy), look::ColorOfIndex(CLR_BACKGROUND));
        s.zOrder.push_back(hwnd);
    } else if (behind == HWND_BOTTOM) {
        // Children are kept bottom to top, so the bottom is the front of the list. Every other
        // value of `behind` appends, which is the top.
        pw->children.insert(pw->children.begin(), hwnd);
    } else {
        pw->children.push_back(hwnd);
    }
    s.windows[hwnd] = std::move(w);
    // The window can be looked up by now but has not seen WM_CREATE, so whatever the callback
    // stores is in place when the procedure first runs.
    if (onHandle) onHandle(hwnd);
    // The procedure may destroy its own window here, hence the lookup by handle before `raw` is
    // used again. A nonzero answer refuses the creation.
    MRESULT r = WinSendMsg(hwnd, WM_CREATE, 0, 0);
    if (!WindowOf(hwnd)) return 0;
    if (r != 0) {
        WinDestroyWindow(hwnd);
        return 0;
    }
    if (style & WS_VISIBLE) ShowImpl(raw, true);
    return hwnd;
}

}  // namespace tv::win

namespace tv {
using namespace win;

HWND CreateTopLevelWindow(SurfaceKind kind, PCSZ pszClass, PCSZ pszName, ULONG flStyle, const RECTL& r, HWND hwndOwner,
                          USHORT id, PVOID pCtlData) {
    // Edges become origin and size: left 100, bottom 50, right 400, top 250 gives 300 x 200 at
    // (100, 50).
    return CreateImpl(HWND_DESKTOP, pszClass, pszName, flStyle, r.xLeft, r.yBottom, r.xRight - r.xLeft,
                      r.yTop - r.yBottom, hwndOwner, HWND_TOP, id, pCtlData, kind, {});
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG styleClient, HMODULE hmod, USHORT idResources, HWND* phwndClient) {
    if (phwndClient) *phwndClient = 0;
    if (!SessionOpen()) return 0;
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    // The frame stays hidden until its client exists and is laid out; WS_VISIBLE is honoured at
    // the end.
    ULONG frameStyle = flStyle & ~WS_VISIBLE;
    if (fcf & FCF_BORDER) frameStyle |= FS_BORDER;
    if (fcf & FCF_DLGBORDER) frameStyle |= FS_DLGBORDER;
    HWND frame = CreateImpl(hwndParent, WC_FRAME, pszTitle, frameStyle, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                            SurfaceKind::Main, {});
    Window* fw = WindowOf(frame);
    if (!fw) return 0;
    // An icon that can't be found or decoded doesn't fail the creation; the frame just goes
    // without one.
    if ((fcf & FCF_ICON) && fw->topLevel) {
        const BYTE* data = nullptr;
        ULONG cb = 0;
        std::string err;
        if (DosGetResource2(hmod, RT_POINTER, idResources, &data, &cb) && tv::DecodePointer(data, cb, &fw->icon, &err))
            fw->hasIcon = true;
    }
    if (pszClientClass) {
        // The first client becomes the main one even without FCF_TASKLIST, as long as no other
        // holds that role.
        bool taskList = (fcf & FCF_TASKLIST) || CurrentSession().mainClient == 0;
        HWND client = CreateImpl(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                 kFidClient, nullptr, SurfaceKind::Main, [&](HWND h) {
                                     if (phwndClient) *phwndClient = h;
                                     if (Window* f = WindowOf(frame)) f->client = h;
                                     if (taskList) CurrentSession().mainClient = h;
                                 });
        // The client's WM_CREATE may have destroyed the frame, so it is looked up again. If either
        // is gone, the other is not kept and the caller's client handle is reset to 0.
        fw = WindowOf(frame);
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
    // FS_DLGBORDER counts only together with the frame class; on another class the same bit leaves
    // the kind at Main.
    SurfaceKind kind =
        ((flStyle & FS_DLGBORDER) && ClassNumberOf(pszClass) == WC_FRAME_NUM) ? SurfaceKind::Dialog : SurfaceKind::Main;
    return CreateImpl(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner, hwndInsertBehind, id, pCtlData,
                      kind, {});
}

BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    // The flag makes a nested call for the same window, for instance from its WM_DESTROY, return
    // FALSE instead of starting over.
    if (!w || w->destroying) return FALSE;
    Session& s = CurrentSession();
    bool wasShowing = Showing(w);
    w->destroying = true;
    if (w->topLevel) {
        if (w->surface) s.backend->showSurface(w->surface, false);
        // Off the screen now, a window that only kept to the work area is
        // back at its first place: those moves were the desktop's, and the
        // program's look at its place at the end finds no move of its own.
        if (FollowsWorkArea(w)) {
            w->x = w->startPlace.x;
            w->y = w->startPlace.y;
        } else {
            // Each move is undone only if the window still stands exactly where that move put it.
            // The order matters: at (75, 75), with scalePlace (75, 75), beforeScale and mapPlace
            // (50, 50) and beforeMap (10, 10), the first step gives (50, 50) and the second then
            // matches and gives (10, 10).
            if (w->scaleMoved && w->x == w->scalePlace.x && w->y == w->scalePlace.y) {
                w->x = w->beforeScale.x;
                w->y = w->beforeScale.y;
            }
            if (w->mapMoved && w->x == w->mapPlace.x && w->y == w->mapPlace.y) {
                w->x = w->beforeMap.x;
                w->y = w->beforeMap.y;
            }
        }
    } else if (wasShowing) {
        if (Window* p = WindowOf(w->parent)) {
            w->destroying = false;  // let the uncovered area include siblings above
            Invalidate(p, {w->x, w->y, w->x + w->cx, w->y + w->cy});
            w->destroying = true;
        }
    }
    // A copy, because each child takes itself out of w->children while it is destroyed. Topmost
    // children go first.
    std::vector<HWND> kids = w->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) WinDestroyWindow(*it);
    // Sent once the children have been destroyed but while this handle still works, so the
    // procedure can query its window.
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    // The handler ran program code, so the old pointer is not relied on.
    w = WindowOf(hwnd);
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
    // Kept aside because erasing the window from the session frees the record `w` points to; below
    // that only copied values are used.
    HWND owner = w->owner;
    NotifyObserver([&](WindowObserver& o) { o.windowDestroyed(hwnd); });
    if (w->topLevel && w->surface) s.backend->destroySurface(w->surface);
    s.windows.erase(hwnd);
    if (wasActive) {
        // Activation passes to the owner's top-level window if that is showing; otherwise no
        // window is active.
        Window* next = WindowOf(TopLevelOf(owner));
        if (next && Showing(next)) Activate(next);
    }
    return TRUE;
}

HWND WinQueryWindow(HWND hwnd, SHORT cmd, BOOL) {
    Window* w = WindowOf(hwnd);
    if (!w) return 0;
    const std::vector<HWND>* sib = nullptr;
    if (!w->topLevel) {
        if (Window* p = WindowOf(w->parent)) sib = &p->children;
    } else {
        sib = &CurrentSession().zOrder;
    }
    // Without a sibling list `pos` is an empty iterator, which the cases below never touch because
    // they test `sib` first.
    auto pos = sib ? std::find(sib->begin(), sib->end(), hwnd) : std::vector<HWND>::const_iterator{};
    switch (cmd) {
    case QW_PARENT:
        return w->parent;
    case QW_OWNER:
        return w->owner;
    case QW_NEXT:  // the sibling below
        // Lists run bottom to top: with A, B, C, the next of B is A and the previous is C. A has
        // no next and C no previous, so those give 0.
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

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    Window* w = WindowOf(hwnd);
    if (!w) return FALSE;
    ShowImpl(w, fShow != FALSE);
    return TRUE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window* w = WindowOf(hwnd);
    if (!w) return FALSE;
    w->text = pszText ? pszText : "";
    InvalidateAll(w);
    NotifyObserver([&](WindowObserver& o) { o.windowTextChanged(hwnd); });
    return TRUE;
}

SHORT WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, CHAR* pchBuffer) {
    Window* w = WindowOf(hwnd);
    if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
    // One byte is held back for the terminator: a buffer of 5 takes "Wind" from "Window" and the
    // result is 4.
    size_t n = std::min<size_t>(w->text.size(), size_t(cchBufferMax - 1));
    std::memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = '\0';
    return SHORT(n);
}

USHORT WinQueryWindowUShort(HWND hwnd, SHORT index) {
    Window* w = WindowOf(hwnd);
    if (!w || index != QWS_ID) return 0;
    return w->id;
}

HWND WinWindowFromID(HWND hwndParent, USHORT id) {
    if (!tv::IsWindow(hwndParent) && hwndParent != HWND_DESKTOP) return NULLHANDLE;
    // Searches direct children only, from the bottom up, so of two with the same id the lower one
    // is found.
    for (HWND c : tv::WindowChildren(hwndParent))
        if (tv::WindowId(c) == id) return c;
    return NULLHANDLE;
}
