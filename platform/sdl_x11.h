// X11 details of the desktop backend, kept apart because Xlib's macros
// (Expose, None, ...) clash with ordinary names.
#pragma once

union SDL_Event;

namespace tv::sdlx11 {

// When `e` is an SDL_SYSWMEVENT that carries an X pointer event (motion,
// button, crossing), stores the event's root-window position and returns true.
bool EventRootPosition(const SDL_Event& e, int* rootX, int* rootY);

}  // namespace tv::sdlx11
