// Small X clients the desktop tests put beside the program:
//
//   desktop_helper dock ROWS [STRUT] a dock of ROWS rows along the bottom edge
//                                   that reserves ROWS (or STRUT, any value)
//                                   rows (_NET_WM_STRUT_PARTIAL), as a panel
//   desktop_helper cover X Y W H MS an override-redirect window over that
//                                   rectangle (X coordinates) for MS milliseconds
//   desktop_helper clipboard-manager takes over the clipboard's text when its
//                                   owner asks (SAVE_TARGETS), and keeps offering it
//
// Each prints "ready" once it is in place; dock and clipboard-manager run
// until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* Open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "desktop_helper: cannot open the display\n");
        std::exit(1);
    }
    return d;
}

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
    a.override_redirect = True;
    a.background_pixel = 0x2060C0;
    Window c = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, c);
    XSync(d, False);
    Ready();
    usleep(useconds_t(ms) * 1000);
    XDestroyWindow(d, c);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

// Reads `target` of `selection` into `out`; false when refused or unanswered.
bool Fetch(Display* d, Window me, Atom selection, Atom target, std::string* out) {
    Atom prop = XInternAtom(d, "HELPER_DATA", False);
    XConvertSelection(d, selection, target, prop, me, CurrentTime);
    for (int i = 0; i < 200; ++i) {
        XEvent e;
        if (XCheckTypedWindowEvent(d, me, SelectionNotify, &e)) {
            if (e.xselection.property == None) return false;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* p = nullptr;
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
        reply.property = None;
        if (r.selection == manager && r.target == save) {
            if (Fetch(d, me, clipboard, utf8, &kept)) {
                have = true;
                XSetSelectionOwner(d, clipboard, me, CurrentTime);
                reply.property = r.property;
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace, nullptr, 0);
            }
        } else if (r.selection == clipboard && have && (r.target == utf8 || r.target == XA_STRING)) {
            XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), int(kept.size()));
            reply.property = r.property;
        } else if (r.selection == clipboard && have && r.target == targets) {
            long t[] = {long(utf8), long(XA_STRING), long(targets)};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 3);
            reply.property = r.property;
        }
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
    }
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
    std::fprintf(stderr, "usage: desktop_helper dock ROWS [STRUT] | cover X Y W H MS | clipboard-manager\n");
    return 2;
}
