/*
 * Goes through SDL's window-manager interface to reach Xlib for two jobs: reading root-window
 * pointer positions out of raw X events, and requesting keyboard focus directly when no window
 * manager answers. Both functions return false when SDL runs on another video driver, and always
 * do so in builds where SDL lacks X11.
 */
#include "platform/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tv::sdlx11 {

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
        // Xlib delivers format 32 items as longs, whatever their size on the wire, so the cast to
        // Window fits.
        if (type == XA_WINDOW && format == 32 && count == 1) result = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return result;
}

// An EWMH window manager names a check window on the root that names itself.
bool WindowManagerRunning(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Window w = WindowProperty(d, DefaultRootWindow(d), check);
    // The root's property can outlive the manager that set it, so the window it names must also
    // name itself.
    return w != 0 && WindowProperty(d, w, check) == w;
}

}  // namespace
#endif

bool FocusWithoutWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    Window w = info.info.x11.window;
    if (WindowManagerRunning(d)) return false;
    XWindowAttributes a;
    // XSetInputFocus raises a BadMatch error for a window that is not viewable.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XFlush(d);
    return true;
#else
    (void)window;
    return false;
#endif
}

}  // namespace tv::sdlx11
