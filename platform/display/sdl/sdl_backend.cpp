// The desktop display backend on SDL2. Every surface is one borderless SDL
// window whose pixels come from the window manager's canvas; the tracking
// outline is four thin X windows of its own (see sdl_x11.h). SDL events
// become InputEvents in our lower-left-origin screen coordinates.
//
// Waiting costs nothing: waitEvent blocks in SDL_WaitEventTimeout, which on
// X11 sleeps on the display connection until an event or the deadline.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/display/backend.h"
#include "platform/display/sdl/sdl_backend.h"
#include "platform/display/sdl/sdl_x11.h"

namespace tv {
namespace {

// Sets a hint for the lifetime of the object (the window type hint applies
// to the windows created meanwhile).
class ScopedHint {
public:
    ScopedHint(const char* name, const char* value) : name_(name) {
        const char* old = SDL_GetHint(name);
        if (old) old_ = old;
        SDL_SetHint(name, value);
    }
    ~ScopedHint() { SDL_SetHint(name_, old_.c_str()); }
    ScopedHint(const ScopedHint&) = delete;
    ScopedHint& operator=(const ScopedHint&) = delete;

private:
    const char* name_;
    std::string old_;
};

// SDL keycodes that have a virtual key of their own.
USHORT VirtualKeyOf(SDL_Keycode k, bool shift) {
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACKSPACE;
    case SDLK_TAB: return shift ? VK_BACKTAB : VK_TAB;
    case SDLK_RETURN: return VK_NEWLINE;
    case SDLK_KP_ENTER: return VK_ENTER;
    case SDLK_ESCAPE: return VK_ESC;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PAGEUP;
    case SDLK_PAGEDOWN: return VK_PAGEDOWN;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_PRINTSCRN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_SCROLLLOCK: return VK_SCRLLOCK;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_CAPSLOCK: return VK_CAPSLOCK;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_SYSREQ: return VK_SYSRQ;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CTRL;
    case SDLK_LALT: return VK_ALT;
    case SDLK_RALT:
    case SDLK_MODE: return VK_ALTGRAF;
    default: break;
    }
    if (k >= SDLK_F1 && k <= SDLK_F12) return USHORT(VK_F1 + (k - SDLK_F1));
    return 0;
}

bool IsModifierKey(SDL_Keycode k) {
    switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_MODE: case SDLK_LGUI: case SDLK_RGUI:
        return true;
    default:
        return false;
    }
}

struct Surface {
    SurfaceKind kind = SurfaceKind::Main;
    ScreenRect rect;
    SDL_Window* win = nullptr;                // every kind but Track
    std::unique_ptr<sdlx11::Outline> outline;  // Track (X11 only)
    bool visible = false;
    Canvas pixels;                        // last presented, put again after exposure
    bool havePixels = false;
    bool swallowExpose = false;           // the exposure that follows our own show
};

class SdlBackend final : public Backend {
public:
    ~SdlBackend() override;
    bool init(std::string* error);

    const char* name() const override { return "sdl"; }
    int screenWidth() const override { return screen_.w; }
    int screenHeight() const override { return screen_.h; }
    uint64_t nowMs() override { return SDL_GetTicks64(); }

    SurfaceId createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                            const std::string& title) override;
    void destroySurface(SurfaceId id) override;
    void setSurfaceRect(SurfaceId id, const ScreenRect& rect) override;
    void showSurface(SurfaceId id, bool show) override;
    void raiseSurface(SurfaceId id) override;
    void present(SurfaceId id, const Canvas& pixels) override;
    void setIcon(SurfaceId id, const Canvas& argbIcon) override;

    bool waitEvent(InputEvent& ev, uint64_t deadlineMs) override;
    void requestQuit() override;

    POINTL pointerPos() override;
    void setPointerPos(int x, int y) override;
    void capturePointer(bool capture) override;
    std::string clipboardText() override;

private:
    Surface* find(SurfaceId id);
    SurfaceId surfaceOfWindow(Uint32 windowId) const;
    // Our rectangle (lower-left origin) as SDL's top-left position.
    SDL_Point toSdl(const ScreenRect& r) const;
    POINTL pointFromSdl(int gx, int gy) const;
    void refreshScreen();

    void putPixels(Surface& s);
    void placeTrack(Surface& s);
    void destroyWindows(Surface& s);

    bool translate(const SDL_Event& e, InputEvent& ev);
    bool translateKey(const SDL_Event& e, InputEvent& ev);
    bool translateMouse(const SDL_Event& e, InputEvent& ev);
    POINTL eventPointer(Uint32 windowId, int wx, int wy) const;

    static int QuitThread(void* self);

    SDL_Rect screen_{0, 0, 0, 0};
    bool x11_ = false;
    std::map<SurfaceId, Surface> surfaces_;
    std::unordered_map<Uint32, SurfaceId> byWindow_;
    SurfaceId nextId_ = 1;

    // Root position of the X event behind the next SDL mouse event.
    bool haveRoot_ = false;
    int rootX_ = 0;
    int rootY_ = 0;

    // Keyboard state for KC_CHAR on releases and KC_LONEKEY.
    std::bitset<SDL_NUM_SCANCODES> charPress_;
    SDL_Scancode lastPress_ = SDL_SCANCODE_UNKNOWN;

    // requestQuit writes a byte into the pipe (async-signal-safe); a small
    // thread turns it into an SDL event that wakes the waiting thread.
    Uint32 quitEventType_ = 0;
    int quitPipe_[2] = {-1, -1};
    SDL_Thread* quitThread_ = nullptr;
    bool videoUp_ = false;
};

bool SdlBackend::init(std::string* error) {
    // Software window surfaces: no GL renderer behind the window (a GL
    // context costs about ten times the memory of the whole program).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The platform handles SIGINT/SIGTERM/SIGHUP itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the main window is a request to the program, not an SDL quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click on an inactive window is a click, not only an activation.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");

    // Before SDL's X11 start-up, which chains to the handler it finds and
    // puts it back when it shuts down (its own connections are closed then).
    sdlx11::InstallErrorHandlers();

    std::string failures;
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (requested && *requested) {
        // The user chose a driver; SDL reads the variable itself.
        videoUp_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!videoUp_) failures = SDL_GetError();
    } else {
        // X11 first (positions work there, also under XWayland), then Wayland;
        // each only when its display is named, so no driver complains in vain.
        const auto named = [](const char* var) {
            const char* v = SDL_getenv(var);
            return v && *v;
        };
        if (!named("DISPLAY") && !named("WAYLAND_DISPLAY"))
            failures = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        for (const char* driver : {"x11", "wayland"}) {
            if (!named(std::strcmp(driver, "x11") == 0 ? "DISPLAY" : "WAYLAND_DISPLAY")) continue;
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                videoUp_ = true;
                break;
            }
            if (!failures.empty()) failures += "; ";
            failures += std::string(driver) + ": " + SDL_GetError();
        }
    }
    if (!videoUp_) {
        if (error) *error = "cannot open a display: " + failures;
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    x11_ = driver && std::strcmp(driver, "x11") == 0;
    refreshScreen();
    if (screen_.w <= 0 || screen_.h <= 0) {
        if (error) *error = "cannot open a display: the display reports no screen size";
        return false;
    }

    // Pointer events carry exact root coordinates in the X events behind
    // them; SDL's own coordinates are clamped to the window when uncaptured.
    if (x11_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Nothing we do not read is queued.
    for (Uint32 t : {Uint32(SDL_TEXTEDITING), Uint32(SDL_MOUSEWHEEL), Uint32(SDL_DROPFILE),
                     Uint32(SDL_DROPTEXT), Uint32(SDL_DROPBEGIN), Uint32(SDL_DROPCOMPLETE),
                     Uint32(SDL_FINGERDOWN), Uint32(SDL_FINGERUP), Uint32(SDL_FINGERMOTION),
                     Uint32(SDL_KEYMAPCHANGED), Uint32(SDL_CLIPBOARDUPDATE)})
        SDL_EventState(t, SDL_IGNORE);

    quitEventType_ = SDL_RegisterEvents(1);
    if (quitEventType_ == Uint32(-1) || pipe2(quitPipe_, O_CLOEXEC) != 0) {
        if (error) *error = "cannot set up the event queue";
        return false;
    }
    fcntl(quitPipe_[1], F_SETFL, O_NONBLOCK);
    quitThread_ = SDL_CreateThreadWithStackSize(&SdlBackend::QuitThread, "tv-quit", 64 * 1024, this);
    if (!quitThread_) {
        if (error) *error = std::string("cannot start the quit thread: ") + SDL_GetError();
        return false;
    }
    return true;
}

SdlBackend::~SdlBackend() {
    if (quitPipe_[1] >= 0) close(quitPipe_[1]);  // ends the quit thread's read
    if (quitThread_) SDL_WaitThread(quitThread_, nullptr);
    if (quitPipe_[0] >= 0) close(quitPipe_[0]);
    for (auto& [id, s] : surfaces_) destroyWindows(s);
    surfaces_.clear();
    if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlBackend::QuitThread(void* self) {
    auto* b = static_cast<SdlBackend*>(self);
    for (;;) {
        char c;
        ssize_t n = read(b->quitPipe_[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        SDL_Event e{};
        e.type = b->quitEventType_;
        SDL_PushEvent(&e);
    }
}

void SdlBackend::requestQuit() {
    // Only write(2): safe in a signal handler and from any thread.
    if (quitPipe_[1] >= 0) {
        int saved = errno;
        ssize_t r = write(quitPipe_[1], "q", 1);
        (void)r;
        errno = saved;
    }
}

void SdlBackend::refreshScreen() {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0) screen_ = r;
}

Surface* SdlBackend::find(SurfaceId id) {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : &it->second;
}

SurfaceId SdlBackend::surfaceOfWindow(Uint32 windowId) const {
    auto it = byWindow_.find(windowId);
    return it == byWindow_.end() ? 0 : it->second;
}

SDL_Point SdlBackend::toSdl(const ScreenRect& r) const {
    return {screen_.x + r.x, screen_.y + screen_.h - (r.y + r.h)};
}

POINTL SdlBackend::pointFromSdl(int gx, int gy) const {
    return {LONG(gx - screen_.x), LONG(screen_.h - 1 - (gy - screen_.y))};
}

SurfaceId SdlBackend::createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                                    const std::string& title) {
    Surface s;
    s.kind = kind;
    s.rect = rect;
    std::string name = title;
    if (name.empty() && kind == SurfaceKind::Main) name = program_invocation_short_name;
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    SDL_Point p = toSdl(rect);
    int w = std::max(1, rect.w), h = std::max(1, rect.h);

    if (kind == SurfaceKind::Track) {
        // Drawn with the display connection of any window we have; without
        // one (or off X11) tracking works, only the outline is not shown.
        for (auto& [other, o] : surfaces_) {
            if (!o.win) continue;
            s.outline.reset(sdlx11::Outline::Create(o.win));
            break;
        }
    } else {
        if (kind == SurfaceKind::Dialog || kind == SurfaceKind::MessageBox) {
            ScopedHint type(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
            s.win = SDL_CreateWindow(name.c_str(), p.x, p.y, w, h, flags | SDL_WINDOW_SKIP_TASKBAR);
        } else {
            s.win = SDL_CreateWindow(name.c_str(), p.x, p.y, w, h, flags);
        }
        if (!s.win) return 0;
        if (Surface* o = find(owner); o && o->win &&
            (kind == SurfaceKind::Dialog || kind == SurfaceKind::MessageBox))
            SDL_SetWindowModalFor(s.win, o->win);
    }

    SurfaceId id = nextId_++;
    if (s.win) byWindow_[SDL_GetWindowID(s.win)] = id;
    auto& stored = surfaces_[id] = std::move(s);
    if (stored.kind == SurfaceKind::Track) placeTrack(stored);
    return id;
}

void SdlBackend::destroyWindows(Surface& s) {
    if (s.win) {
        byWindow_.erase(SDL_GetWindowID(s.win));
        SDL_DestroyWindow(s.win);
        s.win = nullptr;
    }
    s.outline.reset();
}

void SdlBackend::destroySurface(SurfaceId id) {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return;
    destroyWindows(it->second);
    surfaces_.erase(it);
}

void SdlBackend::setSurfaceRect(SurfaceId id, const ScreenRect& rect) {
    Surface* s = find(id);
    if (!s) return;
    s->rect = rect;
    if (s->kind == SurfaceKind::Track) {
        placeTrack(*s);
        return;
    }
    int w = std::max(1, rect.w), h = std::max(1, rect.h);
    int cw = 0, ch = 0, cx = 0, cy = 0;
    SDL_GetWindowSize(s->win, &cw, &ch);
    if (cw != w || ch != h) SDL_SetWindowSize(s->win, w, h);
    SDL_Point p = toSdl(rect);
    SDL_GetWindowPosition(s->win, &cx, &cy);
    // SDL waits a moment for the server to confirm a move; skip moves to where we are.
    if (cx != p.x || cy != p.y) SDL_SetWindowPosition(s->win, p.x, p.y);
}

void SdlBackend::placeTrack(Surface& s) {
    if (!s.outline) return;
    SDL_Point p = toSdl(s.rect);
    s.outline->place(p.x, p.y, s.rect.w, s.rect.h);
}

void SdlBackend::showSurface(SurfaceId id, bool show) {
    Surface* s = find(id);
    if (!s || s->visible == show) return;
    s->visible = show;
    if (s->kind == SurfaceKind::Track) {
        if (s->outline) s->outline->show(show);
        return;
    }
    if (!show) {
        SDL_HideWindow(s->win);
        return;
    }
    SDL_ShowWindow(s->win);  // returns once the window is mapped
    if (s->havePixels) {
        // What was presented while hidden is put now; the exposure that the
        // mapping causes needs no repaint by the program.
        putPixels(*s);
        s->swallowExpose = true;
    }
    raiseSurface(id);
}

void SdlBackend::raiseSurface(SurfaceId id) {
    Surface* s = find(id);
    if (!s || !s->visible) return;
    if (s->kind == SurfaceKind::Track) {
        if (s->outline) s->outline->show(true);  // maps raised
        return;
    }
    SDL_RaiseWindow(s->win);  // with a window manager: raise and activate
    // Without one, nobody else gives the keyboard focus to a window.
    sdlx11::FocusWithoutWindowManager(s->win);
}

void SdlBackend::putPixels(Surface& s) {
    if (!s.win || !s.havePixels) return;
    SDL_Surface* surf = SDL_GetWindowSurface(s.win);
    if (!surf) return;
    int w = std::min(surf->w, s.pixels.width());
    int h = std::min(surf->h, s.pixels.height());
    if (w > 0 && h > 0) {
        SDL_LockSurface(surf);
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, s.pixels.data(), s.pixels.width() * 4,
                          surf->format->format, surf->pixels, surf->pitch);
        SDL_UnlockSurface(surf);
    }
    SDL_UpdateWindowSurface(s.win);
}

void SdlBackend::present(SurfaceId id, const Canvas& pixels) {
    Surface* s = find(id);
    if (!s) return;
    if (s->kind == SurfaceKind::Track) {
        // The outline takes the colour of the canvas's corner (its edge).
        if (s->outline && pixels.width() > 0 && pixels.height() > 0) {
            uint32_t c = pixels.data()[0];
            if ((c >> 24) == 0) c = Argb(0, 0, 0);
            s->outline->setColor((c >> 16) & 255, (c >> 8) & 255, c & 255);
        }
        return;
    }
    s->pixels = pixels;
    s->havePixels = pixels.width() > 0 && pixels.height() > 0;
    if (s->visible) putPixels(*s);
}

void SdlBackend::setIcon(SurfaceId id, const Canvas& icon) {
    Surface* s = find(id);
    if (!s || !s->win || icon.width() <= 0 || icon.height() <= 0) return;
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(icon.data()), icon.width(), icon.height(), 32, icon.width() * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!surf) return;
    SDL_SetWindowIcon(s->win, surf);
    SDL_FreeSurface(surf);
}

POINTL SdlBackend::pointerPos() {
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    return pointFromSdl(gx, gy);
}

void SdlBackend::setPointerPos(int x, int y) {
    SDL_WarpMouseGlobal(screen_.x + x, screen_.y + screen_.h - 1 - y);
}

void SdlBackend::capturePointer(bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

std::string SdlBackend::clipboardText() {
    std::string out;
    if (char* t = SDL_GetClipboardText()) {
        out = t;
        SDL_free(t);
    }
    return out;
}

bool SdlBackend::waitEvent(InputEvent& ev, uint64_t deadlineMs) {
    for (;;) {
        SDL_Event e;
        int got = 0;
        if (deadlineMs == UINT64_MAX) {
            got = SDL_WaitEvent(&e);
            if (!got) {
                SDL_Delay(10);  // the queue failed; do not spin
                continue;
            }
        } else {
            uint64_t now = nowMs();
            if (now >= deadlineMs) {
                // Overdue: hand out what is already queued first, so that a
                // timer that is always due cannot starve the input.
                got = SDL_PollEvent(&e);
                if (!got) return false;
            } else {
                uint64_t left = deadlineMs - now;
                got = SDL_WaitEventTimeout(&e, int(std::min<uint64_t>(left, INT_MAX)));
                if (!got) continue;  // recheck the clock
            }
        }
        if (translate(e, ev)) return true;
    }
}

POINTL SdlBackend::eventPointer(Uint32 windowId, int wx, int wy) const {
    if (haveRoot_) return pointFromSdl(rootX_, rootY_);
    int px = 0, py = 0;
    auto it = byWindow_.find(windowId);
    if (it != byWindow_.end()) {
        if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_GetWindowPosition(w, &px, &py);
    }
    return pointFromSdl(px + wx, py + wy);
}

bool SdlBackend::translateMouse(const SDL_Event& e, InputEvent& ev) {
    if (e.type == SDL_MOUSEMOTION) {
        if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
        // Only the newest of a run of motions matters.
        SDL_Event next[8];
        int n = SDL_PeepEvents(next, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (int i = 0; i < n; ++i) {
            if (next[i].type == SDL_SYSWMEVENT) continue;
            if (next[i].type == SDL_MOUSEMOTION) {
                haveRoot_ = false;
                return false;
            }
            break;
        }
        ev.type = InputEvent::Type::Motion;
        ev.surface = surfaceOfWindow(e.motion.windowID);
        POINTL p = eventPointer(e.motion.windowID, e.motion.x, e.motion.y);
        ev.x = p.x;
        ev.y = p.y;
        haveRoot_ = false;
        return true;
    }
    const SDL_MouseButtonEvent& b = e.button;
    if (b.which == SDL_TOUCH_MOUSEID) return false;
    int button = 0;
    switch (b.button) {
    case SDL_BUTTON_LEFT: button = 1; break;
    case SDL_BUTTON_RIGHT: button = 2; break;
    case SDL_BUTTON_MIDDLE: button = 3; break;
    default: haveRoot_ = false; return false;
    }
    ev.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp;
    ev.surface = surfaceOfWindow(b.windowID);
    ev.button = button;
    // A third quick press starts a new pair, as after any double click.
    ev.clicks = e.type == SDL_MOUSEBUTTONDOWN ? 1 + (std::max<int>(b.clicks, 1) - 1) % 2 : 1;
    POINTL p = eventPointer(b.windowID, b.x, b.y);
    ev.x = p.x;
    ev.y = p.y;
    haveRoot_ = false;
    return true;
}

// Key events and typed text. Characters typed without Ctrl or Alt arrive as
// Text events only; their Key events carry no KC_CHAR, so that an entry
// field never types twice. A character key pressed with Ctrl or Alt (or one
// that produced no text) carries KC_CHAR and its character, and any text SDL
// made of it is dropped.
bool SdlBackend::translateKey(const SDL_Event& e, InputEvent& ev) {
    const SDL_KeyboardEvent& k = e.key;
    const bool up = k.type == SDL_KEYUP;
    const Uint16 mod = k.keysym.mod;
    USHORT kc = 0;
    if (mod & KMOD_SHIFT) kc |= KC_SHIFT;
    if (mod & KMOD_CTRL) kc |= KC_CTRL;
    if (mod & KMOD_ALT) kc |= KC_ALT;
    if (up) kc |= KC_KEYUP;
    if (!up && k.repeat) kc |= KC_PREVDOWN;

    const SDL_Keycode sym = k.keysym.sym;
    const SDL_Scancode sc = k.keysym.scancode;
    USHORT vk = VirtualKeyOf(sym, (mod & KMOD_SHIFT) != 0);
    USHORT ch = 0;
    if (vk) {
        kc |= KC_VIRTUALKEY;
    } else if (sym >= 32 && sym < 127) {
        bool charKey = false;
        if (up) {
            charKey = sc < SDL_NUM_SCANCODES && charPress_[size_t(sc)];
        } else {
            SDL_Event next;
            bool textFollows = SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                               next.type == SDL_TEXTINPUT;
            bool shortcut = (mod & (KMOD_CTRL | KMOD_LALT)) != 0;
            charKey = shortcut || !textFollows;
            if (textFollows && shortcut)
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
            if (sc < SDL_NUM_SCANCODES) charPress_[size_t(sc)] = charKey;
        }
        if (charKey) {
            kc |= KC_CHAR;
            ch = USHORT(sym);
            bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
            if (upper && ch >= 'a' && ch <= 'z') ch = USHORT(ch - 'a' + 'A');
        }
    }
    if (up && IsModifierKey(sym) && lastPress_ == sc) kc |= KC_LONEKEY;
    if (!up && !k.repeat) lastPress_ = sc;

    ev.type = InputEvent::Type::Key;
    ev.surface = surfaceOfWindow(k.windowID);
    ev.kc = kc;
    ev.vk = vk;
    ev.ch = ch;
    return true;
}

bool SdlBackend::translate(const SDL_Event& e, InputEvent& ev) {
    ev = InputEvent{};
    if (e.type == quitEventType_) {
        ev.type = InputEvent::Type::Quit;
        return true;
    }
    switch (e.type) {
    case SDL_SYSWMEVENT:
        // Remember where the pointer was for the SDL event this X event becomes.
        if (sdlx11::EventRootPosition(e, &rootX_, &rootY_)) haveRoot_ = true;
        return false;
    case SDL_WINDOWEVENT: {
        SurfaceId id = surfaceOfWindow(e.window.windowID);
        Surface* s = find(id);
        if (!s) return false;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            ev.type = InputEvent::Type::CloseRequest;
            ev.surface = id;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            putPixels(*s);
            if (s->swallowExpose) {
                s->swallowExpose = false;
                return false;
            }
            ev.type = InputEvent::Type::Expose;
            ev.surface = id;
            return true;
        case SDL_WINDOWEVENT_RESTORED:
            ev.type = InputEvent::Type::Expose;
            ev.surface = id;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            putPixels(*s);
            return false;
        default:
            return false;
        }
    }
    case SDL_QUIT: {
        // The session asks the program to end: as closing its main window.
        for (auto& [id, s] : surfaces_) {
            if (s.kind == SurfaceKind::Main) {
                ev.type = InputEvent::Type::CloseRequest;
                ev.surface = id;
                return true;
            }
        }
        ev.type = InputEvent::Type::Quit;
        return true;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return translateMouse(e, ev);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return translateKey(e, ev);
    case SDL_TEXTINPUT:
        if (!e.text.text[0]) return false;
        ev.type = InputEvent::Type::Text;
        ev.surface = surfaceOfWindow(e.text.windowID);
        ev.text.assign(e.text.text, strnlen(e.text.text, sizeof e.text.text));
        return true;
    case SDL_DISPLAYEVENT:
        refreshScreen();
        return false;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend(std::string* error) {
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->init(error)) return nullptr;
    return backend;
}

}  // namespace tv
