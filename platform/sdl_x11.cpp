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

}  // namespace tv::sdlx11
