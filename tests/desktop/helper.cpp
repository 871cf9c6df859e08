// Small X clients the desktop tests put beside the program:
//
//   desktop_helper dock ROWS [STRUT] a dock of ROWS rows along the bottom edge
//                                   that reserves ROWS (or STRUT, any value)
//                                   rows (_NET_WM_STRUT_PARTIAL), as a panel
//   desktop_helper cover X Y W H MS an override-redirect window over that
//                                   rectangle (X coordinates) for MS milliseconds
//   desktop_helper clipboard-manager takes over the clipboard's text when its
//                                   owner asks (SAVE_TARGETS), and keeps offering it
//   desktop_helper late-wm MS       a window manager that announces itself at once
//                                   but drops every map request of its first MS
//                                   milliseconds, then maps windows where they ask
//   desktop_helper owner SELECTION  prints the window that owns SELECTION (0: none)
//   desktop_helper managed MS       returns once the window manager takes in a
//                                   window mapped now (exit 1 after MS milliseconds)
//   desktop_helper sync WINDOW MS   returns once the program that owns WINDOW has
//                                   handled every event sent to it before, and is
//                                   waiting again (exit 1 after MS milliseconds)
//   desktop_helper close WINDOW     asks WINDOW to close (WM_DELETE_WINDOW), as a
//                                   window manager's close button does
//
// Each of the first three prints "ready" once it is in place; dock and
// clipboard-manager run until killed.
#include "tests/desktop/x11_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exits with status 1 instead of returning null, so callers use the result unchecked. The null
// name makes Xlib take the display from DISPLAY.
Display* Open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "desktop_helper: cannot open the display\n");
        std::exit(1);
    }
    return d;
}

// The flush is needed when stdout is a pipe: the line would otherwise sit in the buffer while the
// process sleeps or waits for events, and a reader would never see it.
void Ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

int Dock(int rows, long reserved) {
    Display* d = Open();
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    XSetWindowAttributes a{};
    a.background_pixel = 0x404040;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, sh - rows, unsigned(sw), unsigned(rows), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel, &a);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, 0, reserved, 0, 0, 0, 0, 0, 0, 0, sw - 1};
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XStoreName(d, w, "dock");
    XMapWindow(d, w);
    XSync(d, False);
    Ready();
    for (;;) pause();
}

int Cover(int x, int y, int w, int h, int ms) {
    Display* d = Open();
    XSetWindowAttributes a{};
    // Keeps the window manager from placing or decorating the window, so it lands exactly on the
    // requested rectangle.
    a.override_redirect = True;
    a.background_pixel = 0x2060C0;
    Window c = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, c);
    XSync(d, False);
    Ready();
    // usleep takes microseconds: 250 ms becomes 250000.
    usleep(useconds_t(ms) * 1000);
    XDestroyWindow(d, c);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

// Reads `target` of `selection` into `out`; false when refused or unanswered.
bool Fetch(Display* d, Window me, Atom selection, Atom target, std::string* out) {
    // The selection's owner writes its answer into this property on our own window, then reports
    // it with SelectionNotify.
    Atom prop = XInternAtom(d, "HELPER_DATA", False);
    XConvertSelection(d, selection, target, prop, me, CurrentTime);
    // 200 tries 10 ms apart give the owner about two seconds. The check takes only SelectionNotify
    // events for this window from the queue, so requests arriving meanwhile stay there for the
    // main loop.
    for (int i = 0; i < 200; ++i) {
        XEvent e;
        if (XCheckTypedWindowEvent(d, me, SelectionNotify, &e)) {
            if (e.xselection.property == None) return false;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* p = nullptr;
            // The length counts 32-bit units, so 1 << 20 asks for at most 4 MiB. True has the
            // property deleted once it is read to the end. For format 8 data, n is the number of
            // bytes.
            XGetWindowProperty(d, me, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &p);
            if (p) {
                out->assign(reinterpret_cast<char*>(p), n);
                XFree(p);
            }
            return true;
        }
        usleep(10000);
    }
    return false;
}

int ClipboardManager() {
    Display* d = Open();
    Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False), clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom save = XInternAtom(d, "SAVE_TARGETS", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    // Owning this selection is what brings SAVE_TARGETS requests to this window.
    XSetSelectionOwner(d, manager, me, CurrentTime);
    XSync(d, False);
    Ready();
    std::string kept;
    bool have = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest) continue;
        XSelectionRequestEvent r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        // None means refusal. Only a branch that has served the request sets the property, so
        // unknown targets, failed saves and clipboard requests before the first save still get an
        // answer.
        reply.property = None;
        if (r.selection == manager && r.target == save) {
            // The text must be fetched while the old owner still holds the clipboard; after the
            // ownership change below, the request would come back to this process. If the fetch
            // fails, ownership stays as it was.
            if (Fetch(d, me, clipboard, utf8, &kept)) {
                have = true;
                XSetSelectionOwner(d, clipboard, me, CurrentTime);
                reply.property = r.property;
                // SAVE_TARGETS has no data to return, so an empty property accompanies the
                // successful reply.
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace, nullptr, 0);
            }
        } else if (r.selection == clipboard && have && (r.target == utf8 || r.target == XA_STRING)) {
            // The same stored bytes go out for both text targets; only the property's type
            // differs.
            XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), int(kept.size()));
            reply.property = r.property;
        } else if (r.selection == clipboard && have && r.target == targets) {
            long t[] = {long(utf8), long(XA_STRING), long(targets)};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 3);
            reply.property = r.property;
        }
        // Sent after the property is written, because this event tells the requestor that the data
        // can be read.
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
    }
}

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool sentToGoneWindow = false;
int NoteError(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow) sentToGoneWindow = true;
    return 0;
}

// Two pings, the second sent once the first is answered. A client answers a
// ping as it reads it, but it reads the X connection again only when it has
// nothing left to do: the answer to the second means that everything sent
// before the first was handled, drawn and flushed.
int Sync(Window w, int ms) {
    Display* d = Open();
    XSetErrorHandler(NoteError);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    const uint64_t deadline = NowMs() + uint64_t(ms);
    for (long round = 0; round < 2; ++round) {
        // A stamp of its own for each ping, so that no answer is taken for another.
        const long stamp = ((long(getpid()) & 0x3FFFFFF) << 2) | round;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(ping);
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = long(w);
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
        for (bool answered = false; !answered;) {
            if (sentToGoneWindow) {
                std::fprintf(stderr, "desktop_helper: window 0x%lx does not exist\n", w);
                return 1;
            }
            while (!answered && XPending(d)) {
                XEvent r;
                XNextEvent(d, &r);
                answered = r.type == ClientMessage && r.xclient.message_type == protocols &&
                           r.xclient.data.l[0] == long(ping) && r.xclient.data.l[1] == stamp &&
                           Window(r.xclient.data.l[2]) == w;
            }
            if (answered) break;
            const uint64_t now = NowMs();
            if (now >= deadline) {
                std::fprintf(stderr, "desktop_helper: no answer to ping %ld from window 0x%lx within %d ms\n",
                             round + 1, w, ms);
                return 1;
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, int(deadline - now));
        }
    }
    XCloseDisplay(d);
    return 0;
}

// A window manager announces itself (_NET_SUPPORTING_WM_CHECK) before it
// takes windows in, and a map request made in between may be dropped for
// good (openbox does so). A probe window is mapped until the window manager
// manages it: it reparents it, or gives it WM_STATE.
int Managed(int ms) {
    Display* d = Open();
    const Window root = DefaultRootWindow(d);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Window w = XCreateSimpleWindow(d, root, 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
    XStoreName(d, w, "desktop_helper probe");
    const uint64_t deadline = NowMs() + uint64_t(ms);
    uint64_t mapped = 0;
    for (bool managed = false; !managed;) {
        const uint64_t now = NowMs();
        if (now >= deadline) {
            std::fprintf(stderr, "desktop_helper: the window manager took no window in within %d ms\n", ms);
            return 1;
        }
        if (now - mapped >= 500) {
            XMapWindow(d, w);
            XFlush(d);
            mapped = now;
        }
        while (!managed && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            managed =
                (e.type == ReparentNotify && e.xreparent.window == w && e.xreparent.parent != root) ||
                (e.type == PropertyNotify && e.xproperty.atom == wmState && e.xproperty.state == PropertyNewValue);
        }
        if (managed) break;
        // Until the next map request is due, or the deadline.
        const uint64_t until = std::min(deadline, mapped + 500), at = NowMs();
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(until > at ? until - at : 1));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return 0;
}

int LateWindowManager(int ms) {
    Display* d = Open();
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    const Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                    1);
    XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(d, False);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const uint64_t takesWindowsFrom = NowMs() + uint64_t(ms);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest && NowMs() >= takesWindowsFrom) {
            long state[2] = {NormalState, None};
            XChangeProperty(d, e.xmaprequest.window, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state), 2);
            XMapWindow(d, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(d, r.window, unsigned(r.value_mask), &c);
        }
        XFlush(d);
    }
}

int Owner(const char* selection) {
    Display* d = Open();
    std::printf("0x%lx\n", XGetSelectionOwner(d, XInternAtom(d, selection, False)));
    XCloseDisplay(d);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "dock" && argc == 3) return Dock(std::atoi(argv[2]), std::atol(argv[2]));
    if (what == "dock" && argc == 4) return Dock(std::atoi(argv[2]), std::strtol(argv[3], nullptr, 0));
    if (what == "cover" && argc == 7)
        return Cover(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::atoi(argv[6]));
    if (what == "clipboard-manager" && argc == 2) return ClipboardManager();
    if (what == "owner" && argc == 3) return Owner(argv[2]);
    if (what == "late-wm" && argc == 3) return LateWindowManager(std::atoi(argv[2]));
    if (what == "managed" && argc == 3) return Managed(std::atoi(argv[2]));
    if (what == "sync" && argc == 4) return Sync(Window(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]));
    if (what == "close" && argc == 3) {
        const char* display = std::getenv("DISPLAY");
        return tvtest::SendDeleteWindow(display ? display : "", std::strtoul(argv[2], nullptr, 0)) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: desktop_helper dock ROWS [STRUT] | cover X Y W H MS | clipboard-manager | late-wm MS |"
                 " owner SELECTION | managed MS | sync WINDOW MS | close WINDOW\n");
    return 2;
}
