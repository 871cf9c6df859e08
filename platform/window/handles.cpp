// The handle table: windows by handle, and what the platform's own layers
// read and set on a window.
#include "platform/window/state.h"

namespace tv::win {

// The table keeps ownership, so the pointer is good only until the window is removed. Code that
// sends a message in between should keep the handle and look it up again.
Window* WindowOf(HWND hwnd) {
    if (!SessionOpen()) return nullptr;
    auto& windows = CurrentSession().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

}  // namespace tv::win

namespace tv {
using namespace win;

bool IsWindow(HWND hwnd) { return WindowOf(hwnd) != nullptr; }

ULONG WindowStyle(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->style : 0;
}

void SetWindowStyle(HWND hwnd, ULONG style) {
    // The caller's WS_VISIBLE bit is dropped and the window's own kept, so changing the style can
    // neither show nor hide it.
    if (Window* w = WindowOf(hwnd)) w->style = (style & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
}

USHORT WindowId(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->id : 0;
}

USHORT WindowClassNumber(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->classNum : 0;
}

HWND WindowParent(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->parent : 0;
}

HWND WindowOwner(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->owner : 0;
}

// Returns a copy, which stays valid to loop over while children come and go.
std::vector<HWND> WindowChildren(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->children : std::vector<HWND>{};
}

bool IsTopLevel(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w && w->topLevel;
}

// Climbs the parent links to the first top-level window, which may be the window itself; 0 when
// the chain ends before one is found.
HWND TopLevelOf(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    while (w && !w->topLevel) w = WindowOf(w->parent);
    return w ? w->hwnd : 0;
}

bool IsWindowShowing(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w && Showing(w);
}

std::string WindowText(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->text : std::string();
}

// Returns the procedure it replaced, so that the new one can pass messages on to it. Null means
// nothing was changed: no such window, or a null procedure.
PFNWP SetWindowProc(HWND hwnd, PFNWP proc) {
    Window* w = WindowOf(hwnd);
    if (!w || !proc) return nullptr;
    PFNWP old = w->proc;
    w->proc = proc;
    return old;
}

PFNWP WindowProc(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->proc : nullptr;
}

PVOID WindowCtlData(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->ctlData : nullptr;
}

// The shared_ptr remembers how to delete the real type behind void. Replacing the state drops the
// window's hold on the old one, so a pointer from WindowState must not be kept across this call.
void SetWindowState(HWND hwnd, std::shared_ptr<void> state) {
    if (Window* w = WindowOf(hwnd)) w->state = std::move(state);
}

void* WindowState(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->state.get() : nullptr;
}

// The client handle is checked against the table, as the client may have been destroyed before its
// frame.
HWND FrameClient(HWND hwndFrame) {
    Window* w = WindowOf(hwndFrame);
    return w && WindowOf(w->client) ? w->client : 0;
}
// Surfaces are looked up on the top-level window, so a child answers with the one it is drawn on.
SurfaceId WindowSurface(HWND hwnd) {
    Window* w = WindowOf(TopLevelOf(hwnd));
    return w ? w->surface : 0;
}
SurfaceKind WindowSurfaceKind(HWND hwnd) {
    Window* w = WindowOf(TopLevelOf(hwnd));
    return w ? w->kind : SurfaceKind::Main;
}
std::string WindowClassName(HWND hwnd) {
    Window* w = WindowOf(hwnd);
    return w ? w->className : std::string();
}
// Follows the order of the handle table, not the z-order, and leaves out windows being destroyed.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    if (!SessionOpen()) return out;
    for (auto& [h, w] : CurrentSession().windows)
        if (w->topLevel && !w->destroying) out.push_back(h);
    return out;
}
HWND TaskListClient() { return SessionOpen() ? CurrentSession().mainClient : 0; }
// Blocking is held by the top-level window and covers all its children; a handle without a
// top-level window counts as blocked.
bool InputBlocked(HWND hwnd) {
    Window* top = WindowOf(TopLevelOf(hwnd));
    return !top || top->disabled > 0;
}

}  // namespace tv
