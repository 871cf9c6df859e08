/*
 * Reaches past SDL to Xlib for things done on the X server itself: reading root-window pointer
 * positions, handling X errors, taking keyboard focus and drawing a tracking rectangle. Functions
 * given an SDL window first ask SDL for its native handles and give up when the driver is not X11,
 * so the requests share SDL's own connection. The outline keeps that connection and must therefore
 * be destroyed before SDL closes it. Requests end with a flush because Xlib buffers output.
 * Without X11 support in SDL, the same functions compile to stubs that report nothing done.
 */
#include "platform/display/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xproto.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace tv::sdlx11 {

// On false the outputs are left untouched, so callers must test the result before reading them.
// SDL2 keeps SDL_SYSWMEVENT disabled by default; it has to be enabled for such events to arrive.
bool EventRootPosition(const SDL_Event& e, int* rootX, int* rootY) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    switch (x.type) {
    case MotionNotify: *rootX = x.xmotion.x_root; *rootY = x.xmotion.y_root; return true;
    case ButtonPress:
    case ButtonRelease: *rootX = x.xbutton.x_root; *rootY = x.xbutton.y_root; return true;
    case EnterNotify:
    case LeaveNotify: *rootX = x.xcrossing.x_root; *rootY = x.xcrossing.y_root; return true;
    default: return false;
    }
#else
    (void)e; (void)rootX; (void)rootY;
    return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

int DisplayLost(Display*) {
    // Only async-signal-safe calls: this may run in the middle of anything.
    const char* name = program_invocation_short_name;
    const char* text = ": the connection to the display was lost.\n";
    ssize_t r = write(2, name, strlen(name));
    r = write(2, text, strlen(text));
    (void)r;
    // _exit skips atexit handlers and static destructors, which might otherwise use the dead
    // connection.
    _exit(1);
}

XErrorHandler g_previousErrorHandler = nullptr;

int OnError(Display* d, XErrorEvent* e) {
    // Both the error code and the failing request must match; a BadWindow from another request
    // still goes to the previous handler.
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return g_previousErrorHandler ? g_previousErrorHandler(d, e) : 0;
}

// The window named by a WINDOW property of `w`, or 0.
Window WindowProperty(Display* d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window result = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Xlib returns format 32 items as longs, even where a long has 64 bits, so reading one as
        // a Window is right. A missing property or another type gives 0.
        if (type == XA_WINDOW && format == 32 && count == 1) result = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return result;
}

// An EWMH window manager names a check window on the root that names itself.
bool WindowManagerRunning(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Window w = WindowProperty(d, DefaultRootWindow(d), check);
    return w != 0 && WindowProperty(d, w, check) == w;
}

}  // namespace
#endif

void InstallErrorHandlers() {
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetIOErrorHandler(DisplayLost);
    XErrorHandler previous = XSetErrorHandler(OnError);
    // On a second call the handler found is OnError itself; storing it would make OnError call
    // itself without end.
    if (previous != OnError) g_previousErrorHandler = previous;
#endif
}

bool FocusWithoutWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    Window w = info.info.x11.window;
    if (WindowManagerRunning(d)) return false;
    XWindowAttributes a;
    // XSetInputFocus on a window that is not viewable raises BadMatch, hence the check.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XFlush(d);
    return true;
#else
    (void)window;
    return false;
#endif
}

// The caller owns the result. The windows start unmapped at 1x1, so place and setColor belong
// before show.
Outline* Outline::Create(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* d = info.info.x11.display;
    auto* o = new Outline;
    o->display_ = d;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    a.save_under = True;
    for (auto& w : o->windows_)
        w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWSaveUnder, &a);
    XFlush(d);
    return o;
#else
    (void)window;
    return nullptr;
#endif
}

Outline::~Outline() {
#if defined(SDL_VIDEO_DRIVER_X11)
    auto* d = static_cast<Display*>(display_);
    for (unsigned long w : windows_)
        if (w) XDestroyWindow(d, w);
    XFlush(d);
#endif
}

void Outline::place(int x, int y, int w, int h) {
#if defined(SDL_VIDEO_DRIVER_X11)
    auto* d = static_cast<Display*>(display_);
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    // X rejects a zero width or height with BadValue, so the sides keep at least one pixel.
    const int side = h > 2 ? h - 2 : 1;
    // Top, bottom, left, right; the sides leave out the corner rows. For x=10, y=20, w=100, h=50
    // the bottom is at y=69 and the right side at x=109, both sides running 48 pixels from y=21.
    const int parts[4][4] = {{x, y, w, 1}, {x, y + h - 1, w, 1}, {x, y + 1, 1, side}, {x + w - 1, y + 1, 1, side}};
    for (int i = 0; i < 4; ++i)
        XMoveResizeWindow(d, windows_[i], parts[i][0], parts[i][1], unsigned(parts[i][2]), unsigned(parts[i][3]));
    XFlush(d);
#else
    (void)x; (void)y; (void)w; (void)h;
#endif
}

void Outline::setColor(unsigned r, unsigned g, unsigned b) {
#if defined(SDL_VIDEO_DRIVER_X11)
    auto* d = static_cast<Display*>(display_);
    XColor c{};
    // Multiplying by 257 stretches 0..255 to X's full 16-bit range: 255 becomes 65535 and 128
    // becomes 32896.
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    if (!XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c)) c.pixel = BlackPixel(d, DefaultScreen(d));
    for (unsigned long w : windows_) {
        XSetWindowBackground(d, w, c.pixel);
        // A new background does not repaint what is already shown, so visible windows are cleared;
        // hidden ones get it when mapped.
        if (visible_) XClearWindow(d, w);
    }
    XFlush(d);
#else
    (void)r; (void)g; (void)b;
#endif
}

void Outline::show(bool visible) {
#if defined(SDL_VIDEO_DRIVER_X11)
    auto* d = static_cast<Display*>(display_);
    visible_ = visible;
    for (unsigned long w : windows_) {
        if (visible) XMapRaised(d, w);
        else XUnmapWindow(d, w);
    }
    XFlush(d);
#else
    (void)visible;
#endif
}

}  // namespace tv::sdlx11
