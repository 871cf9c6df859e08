// X events become InputEvents: pointer and buttons (with their times),
// keys (keyboard.cpp), exposures with their rectangles, moves made by the
// window manager or any other client, close requests, screen changes and
// the selection traffic (selections.cpp).
#include "platform/display/x11/x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tv::x11 {
namespace {

// How long the exposures that our own outline, dialog or message box leave
// behind may take to come, the window manager's part in them included.
constexpr uint64_t kOursLingerMs = 2000;

}  // namespace

// The pointer on one of our windows, where we have the window: a window
// manager that leaves a move undone may say nothing (sway's XWayland sends
// no ConfigureNotify, against ICCCM 4.1.5), and the root's coordinates would
// then miss the window we believe elsewhere. The place within the window is
// the server's, exact either way.
POINTL X11Backend::pointerOn(const Surface* s, Window w, int x, int y, int rx, int ry) const {
    if (s && w == s->win && s->mapped && s->kind != SurfaceKind::Track)
        return fromRoot(xTop(s->rect) + x, yTop(s->rect) + y);
    return fromRoot(rx, ry);
}

void X11Backend::onButton(const XButtonEvent& b, bool press) {
    int button = 0;
    switch (b.button) {
    case Button1:
        button = 1;
        break;
    case Button3:
        button = 2;
        break;
    case Button2:
        button = 3;
        break;
    default:
        return;  // wheel
    }
    Surface* s = surfaceOfWindow(b.window);
    lastTime_ = b.time;
    InputEvent e;
    e.type = press ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp;
    e.surface = s ? s->id : 0;
    e.button = button;
    POINTL p = pointerOn(s, b.window, b.x, b.y, b.x_root, b.y_root);
    e.x = p.x;
    e.y = p.y;
    if (press) {
        e.time = b.time;  // the server's milliseconds
        if (s && !windowManagerRunning()) focusWithoutWindowManager(s->win);
    }
    push(e);
}

void X11Backend::onMotion(XEvent& e) {
    // Only the newest of a run of motions matters.
    XEvent next;
    while (XEventsQueued(dpy_, QueuedAlready) > 0) {
        XPeekEvent(dpy_, &next);
        if (next.type != MotionNotify) break;
        XNextEvent(dpy_, &e);
    }
    Surface* s = surfaceOfWindow(e.xmotion.window);
    InputEvent ev;
    ev.type = InputEvent::Type::Motion;
    ev.surface = s ? s->id : 0;
    POINTL p = pointerOn(s, e.xmotion.window, e.xmotion.x, e.xmotion.y, e.xmotion.x_root, e.xmotion.y_root);
    ev.x = p.x;
    ev.y = p.y;
    push(ev);
}

// Where the window really is after a configure or reparent: a window manager
// tells with a synthetic event in root coordinates; a real event of a
// reparented window is relative to the frame, so the server is asked.
void X11Backend::onConfigure(Surface& s, const XEvent& e) {
    int rx = 0, ry = 0;
    if (e.type == ConfigureNotify && e.xconfigure.send_event) {
        rx = e.xconfigure.x;
        ry = e.xconfigure.y;
    } else {
        Window child = 0;
        if (!XTranslateCoordinates(dpy_, s.win, root_, 0, 0, &rx, &ry, &child)) return;
    }
    if (!s.mapped) return;  // the place asked for at map time is applied then
    notePlace(s, rx, ry);
    // A size the window manager or compositor gives (a minimum size, a
    // tiling layout) is the window's size from now on. The news of the
    // window manager's frame tells the frame's size, not the window's.
    int nw = s.rect.w, nh = s.rect.h;
    if (e.type == ConfigureNotify && e.xconfigure.window == s.win && e.xconfigure.width > 0 &&
        e.xconfigure.height > 0) {
        nw = e.xconfigure.width;
        nh = e.xconfigure.height;
    }
    const bool sized = nw != s.rect.w || nh != s.rect.h;
    // Our own requests come back in order; one that matches is no news.
    for (size_t i = 0; i < s.pendingMoves.size(); ++i) {
        if (s.pendingMoves[i] == std::pair{rx, ry}) {
            s.pendingMoves.erase(s.pendingMoves.begin(), s.pendingMoves.begin() + long(i) + 1);
            if (!sized) return;
            break;
        }
    }
    if (!sized && !s.pendingMoves.empty() && e.type == ConfigureNotify && !e.xconfigure.send_event) {
        // A reply on the way to a request still pending: wait for it.
        return;
    }
    s.pendingMoves.clear();
    int x = rx, y = screenH_ - (ry + nh);
    if (x == s.rect.x && y == s.rect.y && !sized) return;
    s.rect = {x, y, nw, nh};
    if (s.savesUnder) noteUnder(s);
    InputEvent m;
    m.type = InputEvent::Type::Moved;
    m.surface = s.id;
    m.x = x;
    m.y = y;
    m.w = s.rect.w;
    m.h = s.rect.h;
    m.atMap = !s.settled;
    if (m.atMap) {
        s.quietSince = nowMs();  // still placing it
        s.placedAtMap = true;
    }
    push(m);
}

// A window manager took the window into its frame, or gave it back to the
// root (it ended, or died). The frame is made at a place of its own and moved
// afterwards, often with no news sent to the window inside: it is watched,
// and its moves are followed as the window's own. A frame that a window
// manager which died left behind is gone with it.
void X11Backend::onReparent(Surface& s, const XEvent& e) {
    Window top = 0;
    if (e.xreparent.parent != root_) {
        Window w = s.win;
        for (int depth = 0; depth < 64; ++depth) {
            Window rootRet = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &rootRet, &parent, &kids, &n)) break;
            if (kids) XFree(kids);
            if (parent == root_ || parent == 0) {
                top = parent == root_ && w != s.win ? w : 0;
                break;
            }
            w = parent;
        }
    }
    if (top != s.frame) {
        s.frame = top;
        if (top) XSelectInput(dpy_, top, StructureNotifyMask);
    }
    onConfigure(s, e);
}

int X11Backend::noteSettled() {
    int next = -1;
    for (auto& [id, s] : surfaces_) {
        if (s.shownOnce && !s.settled && nowMs() < s.quietSince + kSettleMs) {
            const int left = int(s.quietSince + kSettleMs - nowMs());
            if (next < 0 || left < next) next = left;
        }
        if (!s.shownOnce || s.settled || nowMs() < s.quietSince + kSettleMs) continue;
        s.settled = true;
        // Marked on the window, for tools (and tests) that wait for it.
        const Atom placed = XInternAtom(dpy_, "_TIRVASOL_PLACED", False);
        const long one = 1;
        XChangeProperty(dpy_, s.win, placed, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&one), 1);
        if (!s.placedAtMap) continue;
        InputEvent m;
        m.type = InputEvent::Type::Moved;
        m.surface = s.id;
        m.x = s.rect.x;
        m.y = s.rect.y;
        m.w = s.rect.w;
        m.h = s.rect.h;
        m.atMap = m.mapDone = true;
        push(m);
    }
    return next;
}

void X11Backend::onExpose(Surface& s, const XExposeEvent& x) {
    if (oursGoneMs_ && nowMs() > oursGoneMs_ + kOursLingerMs) forgetUnderOurs();
    // Left by our tracking outline or a window of ours that keeps what it
    // covers, or brought onto the screen by a move: the pixels are ours to
    // put back. Only what another window uncovered is painted again.
    const bool underOurs =
        s.underOurs && XRectInRegion(s.underOurs, x.x, x.y, unsigned(x.width), unsigned(x.height)) == RectangleIn;
    const bool ours = underOurs || wasOffScreen(s, x);
    if (!s.exposing) {
        s.exposing = true;
        s.exposedByOthers = false;
        s.exL = s.exT = INT_MAX;
        s.exR = s.exB = INT_MIN;
    }
    s.exposedByOthers |= !ours;
    s.exL = std::min(s.exL, x.x);
    s.exT = std::min(s.exT, x.y);
    s.exR = std::max(s.exR, x.x + x.width);
    s.exB = std::max(s.exB, x.y + x.height);
    if (x.count > 0) return;
    s.exposing = false;
    putPixels(s, s.exL, s.exT, s.exR - s.exL, s.exB - s.exT);
    XFlush(dpy_);
    if (s.swallowExpose) {
        // The exposure of our own map shows what was presented before.
        s.swallowExpose = false;
        return;
    }
    if (!s.exposedByOthers && s.havePixels) return;
    InputEvent e;
    e.type = kExposeEvent;
    e.surface = s.id;
    e.x = s.exL;
    e.y = s.rect.h - s.exB;
    e.w = s.exR - s.exL;
    e.h = s.exB - s.exT;
    push(e);
}

void X11Backend::onClientMessage(const XClientMessageEvent& c) {
    if (c.message_type != a_.WM_PROTOCOLS || c.format != 32) return;
    Atom what = Atom(c.data.l[0]);
    if (what == a_.WM_DELETE_WINDOW) {
        const Surface* s = surfaceOfWindow(c.window);
        if (!s) return;
        InputEvent e;
        e.type = InputEvent::Type::CloseRequest;
        e.surface = s->id;
        push(e);
    } else if (what == a_.NET_WM_PING) {
        // A ping asks about one of our windows; the pong the window manager
        // gets goes to the root with the root as its window, and every client
        // watching the root sees it: answering that would ping-pong with them.
        // A ping repeated (same time, same window) is answered once.
        const Window about = Window(c.data.l[2]);
        if (c.window == root_ || about == root_ || !surfaceOfWindow(c.window)) return;
        const std::pair<Time, Window> ping{Time(c.data.l[1]), about};
        if (ping == lastPing_) return;
        lastPing_ = ping;
        XEvent reply;
        reply.xclient = c;
        reply.xclient.window = root_;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        XFlush(dpy_);
    }
}

void X11Backend::noteFocus(SurfaceId id) {
    if (id == focused_) return;
    focused_ = id;
    InputEvent e;
    e.type = InputEvent::Type::FocusChanged;
    e.surface = id;
    push(e);
}

void X11Backend::onRootProperty(Atom a) {
    if (a == a_.NET_ACTIVE_WINDOW) {
        // The window manager's word on which window is active: ours, or
        // another program's (a focus change it has not made yet, or one
        // whose FocusOut a grab hid).
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window active = 0;
        if (XGetWindowProperty(dpy_, root_, a_.NET_ACTIVE_WINDOW, 0, 1, False, XA_WINDOW, &actual, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (format == 32 && count == 1) active = Window(*reinterpret_cast<const long*>(data));
            XFree(data);
        }
        if (active && !surfaceOfWindow(active)) noteFocus(0);
        return;
    } else if (a == a_.NET_WORKAREA || a == a_.NET_CURRENT_DESKTOP) {
        readWorkArea();
    } else if (a == XA_RESOURCE_MANAGER) {
        // Read when the program takes the news (waitEvent), once for however
        // many changes came before it did.
        if (dpiStale_) return;
        dpiStale_ = true;
    } else {
        return;
    }
    InputEvent e;
    e.type = InputEvent::Type::ScreenChanged;
    push(e);
}

void X11Backend::translate(XEvent& e) {
    if (randr_ && e.type == randrEvent_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&e);
        const int w = screenW_, h = screenH_;
        readScreens();
        InputEvent c;
        c.type = InputEvent::Type::ScreenChanged;
        push(c);
        if (screenW_ != w || screenH_ != h) {
            // A new size: the server exposes the part of each window that is
            // still on the screen, and bringing a window back shows the rest.
            // Every window is painted again whole, so each shows one saying.
            InputEvent all;
            all.type = kExposeEvent;
            push(all);
        }
        return;
    }
    if (onXSettingsEvent(e)) return;
    switch (e.type) {
    case ButtonPress:
    case ButtonRelease:
        onButton(e.xbutton, e.type == ButtonPress);
        return;
    case MotionNotify:
        onMotion(e);
        return;
    case KeyPress:
    case KeyRelease: {
        if (!imTried_) {
            // The first key: with the input method open now, and focused on
            // the window that has the key, it sees this key too.
            needInputMethod();
            if (Surface* s = surfaceOfWindow(e.xkey.window); s && s->xic) XSetICFocus(s->xic);
            if (XFilterEvent(&e, None)) return;
        }
        lastTime_ = e.xkey.time ? e.xkey.time : lastTime_;
        Surface* s = surfaceOfWindow(e.xkey.window);
        onKey(s, e.xkey);
        return;
    }
    case FocusIn:
        // The input method waits for the first key: opening it reads the
        // locale's compose table (about 9 ms and 0.6 MB), which a saying
        // that is only looked at never needs.
        if (Surface* s = surfaceOfWindow(e.xfocus.window)) {
            if (s->xic) XSetICFocus(s->xic);
            // NotifyPointer: the focus is elsewhere and only follows the
            // pointer through this window.
            if (e.xfocus.detail != NotifyPointer && s->kind != SurfaceKind::Track) noteFocus(s->id);
        }
        return;
    case FocusOut:
        if (Surface* s = surfaceOfWindow(e.xfocus.window)) {
            if (s->xic) XUnsetICFocus(s->xic);
            // A keyboard grab (a window manager's switcher, our own move)
            // leaves the focus where it is; so does a move to a child.
            if (e.xfocus.mode != NotifyGrab && e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer &&
                focused_ == s->id)
                noteFocus(0);
        }
        return;
    case Expose:
        if (Surface* s = surfaceOfWindow(e.xexpose.window)) {
            if (!s->shownOnce && s->mapped) {
                // Without a window manager nothing places it as it is shown.
                s->shownOnce = true;
                s->settled = !windowManagerRunning();
                s->quietSince = nowMs();
            }
            onExpose(*s, e.xexpose);
        }
        return;
    case ConfigureNotify:
        // Seen from the root while docks are watched: not news of our own.
        if (e.xconfigure.event != e.xconfigure.window) return;
        if (e.xconfigure.window == root_) {
            if (randr_) XRRUpdateConfiguration(&e);
            // The server tells the root so when monitors change (added,
            // removed, moved) even where the screen keeps its size.
            const std::vector<ScreenRect> before = monitors_;
            const ScreenRect work = workArea();
            readScreens();
            if (monitors_ == before && workArea() == work) return;
            InputEvent c;
            c.type = InputEvent::Type::ScreenChanged;
            push(c);
            return;
        }
        if (Surface* s = surfaceOfWindow(e.xconfigure.window))
            onConfigure(*s, e);
        else if (Surface* f = surfaceOfFrame(e.xconfigure.window); f && !e.xconfigure.send_event)
            onConfigure(*f, e);  // the frame moved: where the window is now is asked
        return;
    case ReparentNotify:
        if (e.xreparent.event != e.xreparent.window) return;
        if (Surface* s = surfaceOfWindow(e.xreparent.window)) onReparent(*s, e);
        return;
    case DestroyNotify:
        if (Surface* f = surfaceOfFrame(e.xdestroywindow.window)) f->frame = 0;
        if (e.xany.window == root_) onRootChild(e);
        return;
    case MapNotify:
    case UnmapNotify:
        // Reported on the root (xany.window): a top-level window of anyone.
        if (e.xany.window == root_) onRootChild(e);
        return;
    case ClientMessage:
        onClientMessage(e.xclient);
        return;
    case PropertyNotify:
        if (e.xproperty.window == root_)
            onRootProperty(e.xproperty.atom);
        else if (e.xproperty.atom == a_.NET_WM_STRUT || e.xproperty.atom == a_.NET_WM_STRUT_PARTIAL)
            onRootChild(e);
        return;
    case SelectionRequest:
        onSelectionRequest(e.xselectionrequest);
        return;
    case SelectionClear:
        onSelectionClear(e.xselectionclear);
        return;
    case MappingNotify:
        if (e.xmapping.request == MappingKeyboard || e.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&e.xmapping);
        return;
    default:
        return;
    }
}

}  // namespace tv::x11
