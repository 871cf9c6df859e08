/*
 * Plays the other X clients of a desktop: a window manager closing or pinging a window, a panel
 * reserving space, a brief cover, a clipboard owner. The free functions open a connection for one
 * call, and those that send something finish with XSync before closing it. The classes keep theirs
 * in display_ from constructor to destructor; a null one marks a failed start, which Dock and
 * PingWatcher test before each use. ClipboardOwner hands its connection to a thread that answers
 * requests until the destructor stops it.
 */
#include "tests/desktop/x11_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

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
            // Both conditions are needed: an override-redirect window can exist unmapped, and an
            // ordinary mapped window is the window manager's business.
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
    // With no event mask the server delivers to the client that created the window. The status is
    // 0 only when the event could not be encoded, so true does not prove that the window exists.
    Status ok = XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);  // the server has passed it on
    XCloseDisplay(d);
    return ok != 0;
}

void SendEventToMissingWindow(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    // Destroying a window just created gives an id that names nothing, because the server handles
    // one connection's requests in order.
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
    Window c = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, c);
    // Without this sync the sleep could begin before the server has mapped the window. usleep
    // counts microseconds, so ms = 250 becomes 250000.
    XSync(d, False);
    usleep(useconds_t(ms) * 1000);
    XDestroyWindow(d, c);
    XSync(d, False);
    XCloseDisplay(d);
}

void SetResources(const std::string& display, const std::vector<std::string>& texts) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    for (const std::string& t : texts)
        XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data()), int(t.size()));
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
    // Type and strut go in before the map request, so a window manager finds both when it first
    // handles the dock.
    setRows(rows);
    XMapWindow(d, window_);
    XSync(d, False);
}

void Dock::setRows(int rows) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    // Left, right, top, bottom, then a start and an end for each edge. Only the bottom is
    // reserved, from x 0 to 1023 on a screen 1024 wide. Xlib takes format 32 data as long,
    // whatever its size.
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
    // Sent to the root, the event reaches clients that selected either mask there, this watcher
    // included, so seen counts it too.
    if (toRoot)
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    else
        XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
}

// Collects the pongs that have arrived, then counts those with this time. times_ keeps them all,
// so calls can be repeated: after pongs 5, 7, 5, seen(5) gives 2 each time. -1 means no display.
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

ClipboardOwner::ClipboardOwner(const std::string& display, std::string type, int format,
                               std::vector<std::string> pieces)
    : type_(std::move(type)), format_(format), pieces_(std::move(pieces)) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d || pipe(stop_) != 0) return;
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), window_, CurrentTime);
    XSync(d, False);
    // Started last, since the thread takes over the connection; the sync above has already made
    // the window the owner.
    thread_ = std::thread([this] { serve(); });
}

ClipboardOwner::~ClipboardOwner() {
    if (thread_.joinable()) {
        // Wakes the poll in serve, which then returns. The pipe and connection may be closed only
        // after the join, as the thread uses both.
        ssize_t w = write(stop_[1], "q", 1);
        (void)w;
        thread_.join();
    }
    for (int fd : stop_)
        if (fd >= 0) close(fd);
    if (auto* d = static_cast<Display*>(display_)) XCloseDisplay(d);
}

void ClipboardOwner::serve() {
    auto* d = static_cast<Display*>(display_);
    const Atom type = XInternAtom(d, type_.c_str(), False), incr = XInternAtom(d, "INCR", False);
    auto put = [&](Window w, Atom prop, const std::string& piece) {
        const int unit = format_ / 8;
        XChangeProperty(d, w, prop, type, format_, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()), int(piece.size()) / unit);
    };
    // The incremental transfer under way: requestor, property, next piece.
    Window incrWindow = 0;
    Atom incrProp = 0;
    size_t next = 0;
    for (;;) {
        // The queue is drained before polling because Xlib may already have read events from the
        // socket, and poll would not report those.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = r.requestor;
                reply.selection = r.selection;
                reply.target = r.target;
                reply.time = r.time;
                reply.property = r.property;
                if (pieces_.size() == 1) {
                    put(r.requestor, r.property, pieces_[0]);
                } else {
                    long size = 0;
                    for (const std::string& p : pieces_) size += long(p.size());
                    // Selected before the INCR property is written, so the requestor's deletion of
                    // it cannot be missed. The transfer state is single: a new request replaces
                    // one still under way.
                    XSelectInput(d, r.requestor, PropertyChangeMask);
                    XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    incrWindow = r.requestor;
                    incrProp = r.property;
                    next = 0;
                }
                XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            } else if (e.type == PropertyNotify && e.xproperty.window == incrWindow && e.xproperty.atom == incrProp &&
                       e.xproperty.state == PropertyDelete) {
                // Each deletion by the requestor asks for the next piece. With two pieces, the
                // first deletion (of the INCR property) brings piece 0, the second piece 1, the
                // third the empty end mark; next is then 3, so the fourth brings nothing.
                if (next < pieces_.size()) {
                    put(incrWindow, incrProp, pieces_[next++]);
                } else if (next == pieces_.size()) {
                    put(incrWindow, incrProp, std::string());
                    ++next;
                }
            }
            XFlush(d);
        }
        pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        poll(p, 2, 1000);
        if (p[1].revents) return;
    }
}

}  // namespace tvtest
