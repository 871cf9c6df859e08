// X11 details of the desktop backend, kept apart because Xlib's macros
// (Expose, None, ...) clash with ordinary names.
#pragma once

union SDL_Event;
struct SDL_Window;

namespace tv::sdlx11 {

// When `e` is an SDL_SYSWMEVENT that carries an X pointer event (motion,
// button, crossing), stores the event's root-window position and returns true.
bool EventRootPosition(const SDL_Event& e, int* rootX, int* rootY);

// Error handling for the process's X connections:
// - a lost connection (the X server ended) ends the process at once with a
//   sentence on stderr and exit status 1: nothing can be shown or asked any
//   more, and Xlib does not allow going on;
// - SDL wakes a waiting thread by sending an event to one of our windows
//   from another thread; when that window was destroyed just before, the
//   server answers BadWindow, which is harmless (the thread is awake and the
//   event queued) and must not end the program as Xlib's default would.
//   Every other error keeps Xlib's default handling.
// Install before SDL's video start-up: SDL chains to the handler it finds
// and puts it back at shutdown, when its connections are closed and their
// last errors read.
void InstallErrorHandlers();

// Gives the keyboard focus to a mapped X11 window when no window manager
// runs (with one, activation is its business). Focus falls back to the
// window under the pointer when this window goes away. False when nothing
// was done (not X11, a window manager runs, the window is not viewable).
bool FocusWithoutWindowManager(SDL_Window* window);

// The tracking outline: four thin override-redirect X windows whose
// background the server paints itself. No window manager sees them, they
// never take the focus, and they need no redrawing.
class Outline {
public:
    // Uses the display connection of `window`; nullptr when not on X11.
    static Outline* Create(SDL_Window* window);
    ~Outline();
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;

    // Rectangle in X coordinates (top-left origin), outline 1 pixel thick.
    void place(int x, int y, int w, int h);
    void setColor(unsigned r, unsigned g, unsigned b);
    void show(bool visible);

private:
    Outline() = default;
    void* display_ = nullptr;
    unsigned long windows_[4] = {0, 0, 0, 0};
    bool visible_ = false;
};

}  // namespace tv::sdlx11
