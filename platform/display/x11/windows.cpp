// Top-level windows: one borderless X window per surface with the ICCCM and
// EWMH properties a window manager and a task bar read (name, class, pid,
// protocols, window type, transient-for, task-bar state, icon), and the
// tracking outline as four override-redirect windows nobody manages.
#include "platform/display/x11/x11.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tv::x11 {
namespace {

constexpr long kEvents = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         PointerMotionMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;

void SetAtoms(Display* d, Window w, Atom prop, const std::vector<Atom>& atoms) {
    if (atoms.empty()) {
        XDeleteProperty(d, w, prop);
        return;
    }
    std::vector<long> v(atoms.begin(), atoms.end());
    XChangeProperty(d, w, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v.data()),
                    int(v.size()));
}

}  // namespace

SurfaceId X11Backend::createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                                    const std::string& title) {
    Surface s;
    s.kind = kind;
    s.rect = {rect.x, rect.y, std::max(1, rect.w), std::max(1, rect.h)};
    s.owner = owner;
    s.title = title;
    if (kind == SurfaceKind::Track) {
        s.savesUnder = true;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = BlackPixel(dpy_, screen_);
        a.save_under = True;
        for (Window& w : s.outline)
            w = XCreateWindow(dpy_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel | CWSaveUnder, &a);
    } else {
        XSetWindowAttributes a{};
        a.background_pixmap = None;  // exposures keep what is there until we put our pixels
        a.bit_gravity = NorthWestGravity;
        a.event_mask = kEvents;
        a.border_pixel = 0;
        s.win = XCreateWindow(dpy_, root_, xTop(s.rect), yTop(s.rect), unsigned(s.rect.w), unsigned(s.rect.h), 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixmap | CWBitGravity | CWEventMask | CWBorderPixel, &a);
        if (!s.win) return 0;
    }
    SurfaceId id = nextId_++;
    Surface& stored = surfaces_[id] = std::move(s);
    stored.id = id;
    if (stored.win) {
        setProperties(stored);
        createInputContext(stored);
    } else {
        placeOutline(stored);
    }
    return id;
}

void X11Backend::setProperties(Surface& s) {
    std::string name = s.title.empty() && s.kind == SurfaceKind::Main ? program_invocation_short_name : s.title;
    XTextProperty text{};
    char* list[] = {const_cast<char*>(name.c_str())};
    if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &text) == Success) {
        XSetWMName(dpy_, s.win, &text);
        XSetWMIconName(dpy_, s.win, &text);
        XFree(text.value);
    }
    XChangeProperty(dpy_, s.win, a_.NET_WM_NAME, a_.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    XChangeProperty(dpy_, s.win, a_.NET_WM_ICON_NAME, a_.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));

    XClassHint cls{};
    cls.res_name = program_invocation_short_name;
    cls.res_class = const_cast<char*>("Tirvasol");
    XSetClassHint(dpy_, s.win, &cls);

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{};
        char* h[] = {host};
        if (XStringListToTextProperty(h, 1, &machine)) {
            XSetWMClientMachine(dpy_, s.win, &machine);
            XFree(machine.value);
        }
    }
    long pid = getpid();
    XChangeProperty(dpy_, s.win, a_.NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    for (auto& [oid, o] : surfaces_)
        if (o.kind == SurfaceKind::Main && o.win && &o != &s) {
            hints->flags |= WindowGroupHint;
            hints->window_group = o.win;
            break;
        }
    XSetWMHints(dpy_, s.win, hints);
    XFree(hints);

    setPlaceHints(s);

    Atom protocols[] = {a_.WM_DELETE_WINDOW, a_.NET_WM_PING};
    XSetWMProtocols(dpy_, s.win, protocols, 2);

    // No decorations: the platform draws the border (and a message box's title).
    long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
    XChangeProperty(dpy_, s.win, a_.MOTIF_WM_HINTS, a_.MOTIF_WM_HINTS, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);

    SetAtoms(dpy_, s.win, a_.NET_WM_WINDOW_TYPE,
             {s.kind == SurfaceKind::Main ? a_.NET_WM_WINDOW_TYPE_NORMAL : a_.NET_WM_WINDOW_TYPE_DIALOG});
    setTaskEntry(s, s.kind == SurfaceKind::Main);
}

// The place and size are ours: a window manager places the window where we
// ask and the user does not resize it.
void X11Backend::setPlaceHints(Surface& s) {
    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
    size->x = xTop(s.rect);
    size->y = yTop(s.rect);
    size->width = size->min_width = size->max_width = s.rect.w;
    size->height = size->min_height = size->max_height = s.rect.h;
    size->win_gravity = StaticGravity;
    XSetWMNormalHints(dpy_, s.win, size);
    XFree(size);
}

// A window of its own on the task bar (the main window; a message box whose
// owner is hidden), or one that belongs to its owner: transient for it, off
// the task bar and the pager, modal.
void X11Backend::setTaskEntry(Surface& s, bool own) {
    s.ownTaskEntry = own;
    Surface* o = find(s.owner);
    if (!own && o && o->win) {
        XSetTransientForHint(dpy_, s.win, o->win);
        SetAtoms(dpy_, s.win, a_.NET_WM_STATE,
                 {a_.NET_WM_STATE_SKIP_TASKBAR, a_.NET_WM_STATE_SKIP_PAGER, a_.NET_WM_STATE_MODAL});
    } else {
        XDeleteProperty(dpy_, s.win, XA_WM_TRANSIENT_FOR);
        SetAtoms(dpy_, s.win, a_.NET_WM_STATE, {});
    }
    // Shown by the task bar as the program's.
    if (own && s.kind != SurfaceKind::Main && programIcon_.width() > 0) setIcon(s.id, programIcon_);
}

void X11Backend::destroySurface(SurfaceId id) {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return;
    Surface& s = it->second;
    if (s.xic) XDestroyIC(s.xic);
    if (s.win) {
        if (grabbed_ == s.win) {
            XUngrabPointer(dpy_, CurrentTime);
            grabbed_ = 0;
        }
        XDestroyWindow(dpy_, s.win);
    }
    if (s.shown) XFreePixmap(dpy_, s.shown);
    const bool covered = s.savesUnder && s.visible;
    for (Window w : s.outline)
        if (w) XDestroyWindow(dpy_, w);
    if (s.underOurs) XDestroyRegion(s.underOurs);
    surfaces_.erase(it);
    if (covered) oursGone();
    // Nothing left behind: pending events of the window find no surface.
    std::erase_if(pending_, [id](const InputEvent& e) { return e.surface == id; });
    XFlush(dpy_);
}

void X11Backend::setSurfaceRect(SurfaceId id, const ScreenRect& rect) {
    Surface* s = find(id);
    if (!s) return;
    ScreenRect r{rect.x, rect.y, std::max(1, rect.w), std::max(1, rect.h)};
    bool sized = r.w != s->rect.w || r.h != s->rect.h;
    bool moved = r.x != s->rect.x || r.y != s->rect.y;
    s->rect = r;
    if (s->kind == SurfaceKind::Track) {
        placeOutline(*s);
        return;
    }
    if (!sized && !moved) return;
    if (sized) setPlaceHints(*s);
    XMoveResizeWindow(dpy_, s->win, xTop(r), yTop(r), unsigned(r.w), unsigned(r.h));
    if (s->mapped) {
        s->pendingMoves.emplace_back(xTop(r), yTop(r));
        notePlace(*s, xTop(r), yTop(r));
        if (s->savesUnder) noteUnder(*s);
    }
    XFlush(dpy_);
}

void X11Backend::placeOutline(Surface& s) {
    const int x = xTop(s.rect), y = yTop(s.rect), w = s.rect.w, h = s.rect.h;
    const int t = std::clamp(s.outlineWidth, 1, std::max(1, std::min(w, h) / 2));
    const int side = std::max(1, h - 2 * t);
    const int parts[4][4] = {{x, y, w, t}, {x, y + h - t, w, t}, {x, y + t, t, side}, {x + w - t, y + t, t, side}};
    for (int i = 0; i < 4; ++i)
        XMoveResizeWindow(dpy_, s.outline[i], parts[i][0], parts[i][1], unsigned(parts[i][2]), unsigned(parts[i][3]));
    if (s.visible) noteUnder(s);
    XFlush(dpy_);
}

// The outline is drawn in windows of its own, and X exposes what they leave
// (save-unders are not kept by today's servers); so does a dialog or message
// box that asks to keep what it covers. What lies under them is remembered,
// so that those exposures put our pixels back without a repaint: a repaint
// would draw a newly chosen saying into each part they uncover.
void X11Backend::noteUnder(const Surface& top) {
    oursGoneMs_ = 0;
    const int x = xTop(top.rect), y = yTop(top.rect);
    for (auto& [id, o] : surfaces_) {
        if (&o == &top || !o.win || !o.mapped) continue;
        XRectangle r{short(x - xTop(o.rect)), short(y - yTop(o.rect)), (unsigned short)top.rect.w,
                     (unsigned short)top.rect.h};
        if (!o.underOurs) o.underOurs = XCreateRegion();
        XUnionRectWithRegion(&r, o.underOurs, o.underOurs);
    }
}

void X11Backend::oursGone() {
    for (auto& [id, o] : surfaces_)
        if (o.savesUnder && o.visible) return;
    oursGoneMs_ = std::max<uint64_t>(1, nowMs());
}

void X11Backend::forgetUnderOurs() {
    for (auto& [id, o] : surfaces_)
        if (o.underOurs) {
            XDestroyRegion(o.underOurs);
            o.underOurs = nullptr;
        }
    oursGoneMs_ = 0;
}

void X11Backend::setSavesUnder(SurfaceId id, bool on) {
    Surface* s = find(id);
    if (!s || s->kind == SurfaceKind::Track) return;
    s->savesUnder = on;
    if (on && s->visible && s->mapped) noteUnder(*s);
}

void X11Backend::notePlace(Surface& s, int x, int y) {
    if (s.placeNow == std::pair{x, y}) return;
    s.placeBefore = s.placeNow;
    s.placeNow = {x, y};
}

// Whether an exposure lies wholly in what was off the screen at the window's
// last two places: a move brought it on, no other window uncovered it.
bool X11Backend::wasOffScreen(const Surface& s, const XExposeEvent& x) const {
    Region off = XCreateRegion();
    for (auto [px, py] : {s.placeBefore, s.placeNow}) {
        XRectangle whole{0, 0, (unsigned short)s.rect.w, (unsigned short)s.rect.h};
        XRectangle screen{short(-px), short(-py), (unsigned short)screenW_, (unsigned short)screenH_};
        Region part = XCreateRegion(), on = XCreateRegion();
        XUnionRectWithRegion(&whole, part, part);
        XUnionRectWithRegion(&screen, on, on);
        XSubtractRegion(part, on, part);
        XUnionRegion(off, part, off);
        XDestroyRegion(part);
        XDestroyRegion(on);
    }
    const bool in = XRectInRegion(off, x.x, x.y, unsigned(x.width), unsigned(x.height)) == RectangleIn;
    XDestroyRegion(off);
    return in;
}

void X11Backend::mapAndWait(Surface& s) {
    XMapRaised(dpy_, s.win);
    // Without a window manager the map is done when the server has read it;
    // with one, it maps the window in its own time and the exposure follows.
    XSync(dpy_, False);
}

void X11Backend::showSurface(SurfaceId id, bool show) {
    Surface* s = find(id);
    if (!s || s->visible == show) return;
    s->visible = show;
    if (s->kind == SurfaceKind::Track) {
        for (Window w : s->outline) {
            if (show)
                XMapRaised(dpy_, w);
            else
                XUnmapWindow(dpy_, w);
        }
        if (show)
            noteUnder(*s);
        else
            oursGone();
        XFlush(dpy_);
        return;
    }
    if (!show) {
        XUnmapWindow(dpy_, s->win);
        if (s->savesUnder) oursGone();
        // ICCCM: a withdrawn window tells the window manager so.
        XEvent e{};
        e.xunmap.type = UnmapNotify;
        e.xunmap.event = root_;
        e.xunmap.window = s->win;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        s->mapped = false;
        s->pendingMoves.clear();
        XFlush(dpy_);
        // A message box that belonged to this window now stands on its own.
        for (auto& [oid, o] : surfaces_)
            if (o.owner == id && o.kind == SurfaceKind::MessageBox && o.visible && !o.ownTaskEntry) {
                XUnmapWindow(dpy_, o.win);
                setTaskEntry(o, true);
                XMapRaised(dpy_, o.win);
                activate(o.win);
            }
        return;
    }
    if (s->kind == SurfaceKind::MessageBox) {
        Surface* o = find(s->owner);
        setTaskEntry(*s, !o || !o->visible);
    }
    // Ask again for our place: a window manager reads it when mapping.
    setPlaceHints(*s);
    XMoveWindow(dpy_, s->win, xTop(s->rect), yTop(s->rect));
    // The map's exposure is no news to the window manager, which paints all
    // of a window it shows: it is answered with the pixels presented, and
    // painting again would draw a second saying over the first.
    s->swallowExpose = true;
    if (s->havePixels) putPixels(*s, 0, 0, s->rect.w, s->rect.h);
    mapAndWait(*s);
    s->mapped = true;
    s->pendingMoves.clear();
    s->placeBefore = s->placeNow = {xTop(s->rect), yTop(s->rect)};
    if (s->savesUnder) noteUnder(*s);
    raiseSurface(id);
}

void X11Backend::activate(Window w) {
    if (!windowManagerRunning()) {
        focusWithoutWindowManager(w);
        return;
    }
    // Source 1: a request of the application, with the time of the user's
    // last action so that a window manager does not take it for a theft.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = a_.NET_ACTIVE_WINDOW;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = long(lastTime_);
    e.xclient.data.l[2] = 0;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
}

void X11Backend::raiseSurface(SurfaceId id) {
    Surface* s = find(id);
    if (!s || !s->visible) return;
    if (s->kind == SurfaceKind::Track) {
        for (Window w : s->outline) XRaiseWindow(dpy_, w);
        XFlush(dpy_);
        return;
    }
    XRaiseWindow(dpy_, s->win);
    activate(s->win);
}

// Without a window manager nobody else gives a window the keyboard focus.
// Focus falls back to the window under the pointer when this one goes away.
void X11Backend::focusWithoutWindowManager(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) return;
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XFlush(dpy_);
}

void X11Backend::setIcon(SurfaceId id, const Canvas& icon) {
    Surface* s = find(id);
    if (!s || !s->win || icon.width() <= 0 || icon.height() <= 0) return;
    if (s->kind == SurfaceKind::Main) programIcon_ = icon;
    std::vector<long> data;
    data.reserve(2 + size_t(icon.width()) * size_t(icon.height()));
    data.push_back(icon.width());
    data.push_back(icon.height());
    const uint32_t* p = icon.data();
    for (size_t i = 0; i < size_t(icon.width()) * size_t(icon.height()); ++i) data.push_back(long(p[i]));
    XChangeProperty(dpy_, s->win, a_.NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
    XFlush(dpy_);
}

POINTL X11Backend::pointerPos() {
    Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return fromRoot(rx, ry);
}

void X11Backend::setPointerPos(int x, int y) {
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, screenH_ - 1 - y);
    XFlush(dpy_);
}

// While tracking, the pointer's every move is ours, also outside our windows.
void X11Backend::capturePointer(bool capture) {
    if (!capture) {
        if (grabbed_) XUngrabPointer(dpy_, CurrentTime);
        grabbed_ = 0;
        XFlush(dpy_);
        return;
    }
    if (grabbed_) return;
    Window target = 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    for (auto& [id, s] : surfaces_)
        if (s.win && s.mapped && (!target || s.win == focus)) target = s.win;
    if (!target) return;
    if (XGrabPointer(dpy_, target, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
        grabbed_ = target;
    XFlush(dpy_);
}

}  // namespace tv::x11
