#include "tests/desktop/x11_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace tvtest {

int MappedOverrideRedirect(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return -1;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, kids[i], &a) && a.override_redirect && a.map_state == IsViewable) ++count;
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return count;
}

bool SendDeleteWindow(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    Status ok = XSendEvent(d, window, False, NoEventMask, &e);
    XCloseDisplay(d);  // flushes
    return ok != 0;
}

void SendEventToMissingWindow(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    Window missing = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, missing);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = missing;
    e.xclient.format = 32;
    XSendEvent(d, missing, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
}

void CoverBriefly(const std::string& display, int x, int y, int w, int h, int ms) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x2060C0;
    Window c = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, c);
    XSync(d, False);
    usleep(useconds_t(ms) * 1000);
    XDestroyWindow(d, c);
    XSync(d, False);
    XCloseDisplay(d);
}

Dock::Dock(const std::string& display, int rows) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    display_ = d;
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, sh - rows, unsigned(sw), unsigned(rows), 0, 0, 0);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    setRows(rows);
    XMapWindow(d, window_);
    XSync(d, False);
}

void Dock::setRows(int rows) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    long strut[12] = {0, 0, 0, rows, 0, 0, 0, 0, 0, 0, 0, DisplayWidth(d, DefaultScreen(d)) - 1};
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XSync(d, False);
}

Dock::~Dock() {
    if (auto* d = static_cast<Display*>(display_)) XCloseDisplay(d);  // the window goes with the connection
}

PingWatcher::PingWatcher(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    display_ = d;
    wmProtocols_ = XInternAtom(d, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(d, "_NET_WM_PING", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
}

PingWatcher::~PingWatcher() {
    if (auto* d = static_cast<Display*>(display_)) XCloseDisplay(d);
}

unsigned long PingWatcher::root() const {
    auto* d = static_cast<Display*>(display_);
    return d ? DefaultRootWindow(d) : 0;
}

void PingWatcher::ping(unsigned long window, long time, unsigned long about, bool toRoot) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = toRoot ? DefaultRootWindow(d) : window;
    e.xclient.message_type = wmProtocols_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping_);
    e.xclient.data.l[1] = time;
    e.xclient.data.l[2] = long(about);
    if (toRoot)
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    else
        XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
}

int PingWatcher::seen(long time) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return -1;
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == wmProtocols_ && e.xclient.format == 32 &&
            Atom(e.xclient.data.l[0]) == ping_)
            times_.push_back(e.xclient.data.l[1]);
    }
    int n = 0;
    for (long t : times_) n += t == time;
    return n;
}

}  // namespace tvtest
