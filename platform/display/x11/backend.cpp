// The X11 backend: opening the display, error handling, and the one blocking
// wait on the X connection, the quit pipe and any further wait sources.
#include "platform/display/x11/x11.h"
#include "platform/display/x11/x11_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tv::x11 {
namespace {

// This may run in the middle of anything: ExitDisplayLost is async-signal-safe.
int DisplayLost(Display*) { ExitDisplayLost(); }

// Protocol errors come from races with other clients (a window manager
// destroying a frame, a requestor gone before our answer); none of them is
// a reason to end the program, as Xlib's default handler would.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A variable set to an empty string counts as not set.
bool Named(const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
}

}  // namespace

void Atoms::intern(Display* d) {
    struct Entry {
        Atom* atom;
        const char* name;
    } entries[] = {
        {&WM_PROTOCOLS, "WM_PROTOCOLS"},
        {&WM_DELETE_WINDOW, "WM_DELETE_WINDOW"},
        {&WM_STATE, "WM_STATE"},
        {&UTF8_STRING, "UTF8_STRING"},
        {&TEXT, "TEXT"},
        {&TARGETS, "TARGETS"},
        {&INCR, "INCR"},
        {&CLIPBOARD, "CLIPBOARD"},
        {&CLIPBOARD_MANAGER, "CLIPBOARD_MANAGER"},
        {&SAVE_TARGETS, "SAVE_TARGETS"},
        {&MULTIPLE, "MULTIPLE"},
        {&TV_SELECTION, "_TIRVASOL_SELECTION"},
        {&TV_SAVE, "_TIRVASOL_SAVE"},
        {&NET_WM_NAME, "_NET_WM_NAME"},
        {&NET_WM_ICON_NAME, "_NET_WM_ICON_NAME"},
        {&NET_WM_PID, "_NET_WM_PID"},
        {&NET_WM_PING, "_NET_WM_PING"},
        {&NET_WM_ICON, "_NET_WM_ICON"},
        {&NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE"},
        {&NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {&NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&NET_WM_STATE, "_NET_WM_STATE"},
        {&NET_WM_STATE_SKIP_TASKBAR, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&NET_WM_STATE_SKIP_PAGER, "_NET_WM_STATE_SKIP_PAGER"},
        {&NET_WM_STATE_MODAL, "_NET_WM_STATE_MODAL"},
        {&NET_WM_STATE_ABOVE, "_NET_WM_STATE_ABOVE"},
        {&NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW"},
        {&NET_WORKAREA, "_NET_WORKAREA"},
        {&NET_CURRENT_DESKTOP, "_NET_CURRENT_DESKTOP"},
        {&NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK"},
        {&NET_WM_STRUT, "_NET_WM_STRUT"},
        {&NET_WM_STRUT_PARTIAL, "_NET_WM_STRUT_PARTIAL"},
        {&NET_WM_USER_TIME, "_NET_WM_USER_TIME"},
        {&MOTIF_WM_HINTS, "_MOTIF_WM_HINTS"},
    };
    constexpr int n = sizeof entries / sizeof entries[0];
    char* names[n];
    Atom atoms[n];
    for (int i = 0; i < n; ++i) names[i] = const_cast<char*>(entries[i].name);
    XInternAtoms(d, names, n, False, atoms);
    for (int i = 0; i < n; ++i) *entries[i].atom = atoms[i];
}

bool X11Backend::init(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!Named("DISPLAY")) {
        if (Named("WAYLAND_DISPLAY"))
            return fail(
                "cannot open a display: the X11 backend needs an X server, and only a Wayland display is set "
                "(Wayland desktops provide X11 through XWayland; start or enable it and set DISPLAY).");
        return fail("cannot open a display: DISPLAY is not set, so there is no X server to show the window on.");
    }
    XSetIOErrorHandler(DisplayLost);
    XSetErrorHandler(IgnoreError);
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_)
        return fail(std::string("cannot open a display: the X server at DISPLAY=") + std::getenv("DISPLAY") +
                    " does not answer.");
    fcntl(ConnectionNumber(dpy_), F_SETFD, FD_CLOEXEC);
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    // The canvas holds 0xAARRGGBB words; on a little-endian 24-bit TrueColor
    // server they are the pixels of a 32-bit image as they are.
    fastPixels_ = visual_->c_class == TrueColor && depth_ >= 24 && visual_->red_mask == 0xFF0000 &&
                  visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF && ImageByteOrder(dpy_) == LSBFirst;
    a_.intern(dpy_);

    // Held keys repeat as presses only, so a repeat is told apart from a new press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);

    // StructureNotify: a new XSETTINGS manager announces itself on the root.
    XSelectInput(dpy_, root_, PropertyChangeMask | StructureNotifyMask);
    int errorBase = 0;
    randr_ = XRRQueryExtension(dpy_, &randrEvent_, &errorBase);
    if (randr_) XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask);

    XSetWindowAttributes wa{};
    wa.event_mask = PropertyChangeMask;
    helper_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &wa);

    readScreens();
    readXSettings();
    updateDpi();
    if (screenW_ <= 0 || screenH_ <= 0) return fail("cannot open a display: the display reports no screen size.");

    if (!wait_.open()) return fail("cannot set up the event queue.");
    return true;
}

X11Backend::~X11Backend() {
    if (dpy_) {
        saveClipboardForManager();
        for (auto& [id, s] : surfaces_) {
            if (s.xic) XDestroyIC(s.xic);
            if (s.win) XDestroyWindow(dpy_, s.win);
            if (s.shown) XFreePixmap(dpy_, s.shown);
            for (Window w : s.outline)
                if (w) XDestroyWindow(dpy_, w);
            if (s.underOurs) XDestroyRegion(s.underOurs);
        }
        surfaces_.clear();
        if (xim_) XCloseIM(xim_);
        if (helper_) XDestroyWindow(dpy_, helper_);
        if (copyGc_) XFreeGC(dpy_, copyGc_);
        XCloseDisplay(dpy_);
    }
}

uint64_t X11Backend::nowMs() { return MonotonicMs(); }

void X11Backend::requestQuit() { wait_.requestQuit(); }
void X11Backend::addWaitSource(WaitSource* s) { wait_.add(s); }
void X11Backend::removeWaitSource(WaitSource* s) { wait_.remove(s); }

// One poll over the X connection, the quit pipe and the wait sources, until
// an event, the deadline, or a source's own timeout. Nothing wakes between.
bool X11Backend::waitEvent(InputEvent& ev, uint64_t deadlineMs) {
    for (;;) {
        while (pending_.empty() && XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (XFilterEvent(&e, None)) continue;  // taken by the input method
            translate(e);
        }
        const int settling = noteSettled();
        if (!pending_.empty()) {
            ev = pending_.front();
            pending_.pop_front();
            if (ev.type == InputEvent::Type::ScreenChanged && dpiStale_) {
                dpiStale_ = false;
                followDpi();
            }
            return true;
        }
        uint64_t now = nowMs();
        if (deadlineMs != UINT64_MAX && now >= deadlineMs) return false;
        // Flushing also reads what the server has sent meanwhile into Xlib's
        // queue, where poll cannot see it: an event taken in so would wait
        // for the next deadline. Whatever came is handled first.
        XFlush(dpy_);
        if (XEventsQueued(dpy_, QueuedAlready) > 0) continue;
        int timeout = deadlineMs == UINT64_MAX ? -1 : int(std::min<uint64_t>(deadlineMs - now, INT_MAX));
        if (settling >= 0 && (timeout < 0 || settling < timeout)) timeout = std::max(1, settling);

        if (auto done = wait_.poll(ConnectionNumber(dpy_), timeout, ev, [](bool) {})) return *done;
    }
}

Surface* X11Backend::find(SurfaceId id) {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : &it->second;
}

Surface* X11Backend::surfaceOfWindow(Window w) {
    // A surface without a window has 0 in `win`, so looking up 0 could match it by mistake.
    if (!w) return nullptr;
    for (auto& [id, s] : surfaces_)
        if (s.win == w) return &s;
    return nullptr;
}

Surface* X11Backend::surfaceOfFrame(Window frame) {
    if (!frame) return nullptr;
    for (auto& [id, s] : surfaces_)
        if (s.frame == frame) return &s;
    return nullptr;
}

}  // namespace tv::x11

namespace tv {

std::unique_ptr<Backend> CreateX11Backend(std::string* error) {
    auto backend = std::make_unique<x11::X11Backend>();
    // On failure the unique_ptr destroys the partly initialised backend, which releases whatever
    // init had opened.
    if (!backend->init(error)) return nullptr;
    return backend;
}

}  // namespace tv
