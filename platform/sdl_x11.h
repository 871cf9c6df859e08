// X11 details of the desktop backend, kept apart because Xlib's macros
// (Expose, None, ...) clash with ordinary names.
#pragma once

union SDL_Event;
struct SDL_Window;

namespace tv::sdlx11 {

// When `e` is an SDL_SYSWMEVENT that carries an X pointer event (motion,
// button, crossing), stores the event's root-window position and returns true.
bool EventRootPosition(const SDL_Event& e, int* rootX, int* rootY);

// Gives the keyboard focus to a mapped X11 window when no window manager
// runs (with one, activation is its business). Focus falls back to the
// window under the pointer when this window goes away. False when nothing
// was done (not X11, a window manager runs, the window is not viewable).
bool FocusWithoutWindowManager(SDL_Window* window);

}  // namespace tv::sdlx11
