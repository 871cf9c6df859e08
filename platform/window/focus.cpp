// Activation, the keyboard focus, pointer capture and the state of the
// pointer's buttons.
#include "platform/window/observer.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

// The handle is looked up again before sending, because a handler that ran earlier in the focus
// change may have destroyed the window.
void SendSetFocus(HWND to, HWND other, bool gained) {
    if (WindowOf(to)) WinSendMsg(to, WM_SETFOCUS, other, gained ? TRUE : FALSE);
}

}  // namespace

void Activate(Window* top) {
    Session& s = CurrentSession();
    if (!top || !top->topLevel || top->destroying) return;
    // Raise it.
    auto it = std::find(s.zOrder.begin(), s.zOrder.end(), top->hwnd);
    // The end of zOrder is the topmost window, so one already there is left alone and the surface
    // is not raised again.
    if (it != s.zOrder.end() && it + 1 != s.zOrder.end()) {
        s.zOrder.erase(it);
        s.zOrder.push_back(top->hwnd);
        if (top->surface) s.backend->raiseSurface(top->surface);
    }
    // Comes after the raise, so activating the active window still brings it to the front but
    // sends no messages and leaves the focus alone.
    if (s.active == top->hwnd) return;
    HWND old = s.active;
    // Has to run before the focus moves: the leaving window remembers its focused child, and gets
    // it back when it is next activated.
    if (Window* ow = WindowOf(old); ow && TopLevelOf(s.focus) == old) ow->lastFocus = s.focus;
    // Set before any message goes out, so a handler that asks sees the new active window, and a
    // nested Activate of the same window stops at the check above.
    s.active = top->hwnd;
    NotifyObserver([&](WindowObserver& o) { o.activeChanged(old, top->hwnd); });
    if (WindowOf(old)) WinSendMsg(old, WM_ACTIVATE, FALSE, top->hwnd);
    WinSendMsg(top->hwnd, WM_ACTIVATE, TRUE, old);
    // The remembered focus may be gone or belong to another window by now; then the client takes
    // it, or the frame itself when there is no client.
    HWND want = top->lastFocus;
    if (!WindowOf(want) || TopLevelOf(want) != top->hwnd) want = WindowOf(top->client) ? top->client : top->hwnd;
    // Skipped when the focus is already inside, as when SetFocusImpl made this call; that ends the
    // recursion between the two.
    if (TopLevelOf(s.focus) != top->hwnd) SetFocusImpl(want);
}

void SetFocusImpl(HWND hwnd) {
    Session& s = CurrentSession();
    if (hwnd == HWND_DESKTOP) hwnd = 0;
    if (hwnd && !WindowOf(hwnd)) return;
    if (s.focus == hwnd) return;
    HWND old = s.focus;
    if (Window* ot = WindowOf(TopLevelOf(old))) ot->lastFocus = old;
    // Recorded before Activate is called below, which would otherwise send the focus to the
    // window's remembered child.
    s.focus = hwnd;
    NotifyObserver([&](WindowObserver& o) { o.focusChanged(old, hwnd); });
    if (old) SendSetFocus(old, hwnd, false);
    if (hwnd) {
        Window* top = WindowOf(TopLevelOf(hwnd));
        if (top) {
            top->lastFocus = hwnd;
            if (s.active != top->hwnd) Activate(top);
        }
        // The handlers run above may have moved the focus on; a window that no longer has it is
        // not told that it gained it.
        if (s.focus == hwnd) SendSetFocus(hwnd, old, true);
    }
}

void NoteDesktopFocus(bool has) {
    Session& s = CurrentSession();
    if (s.desktopFocus == has) return;
    s.desktopFocus = has;
    // To a watcher the active window and the focus come and go with the
    // desktop's focus, while the program's own stay as they were.
    const HWND active = s.active, focus = s.focus;
    // With window 5 active, gaining the desktop's focus reports 0 to 5, and losing it reports 5 to
    // 0.
    NotifyObserver([&](WindowObserver& o) {
        o.activeChanged(has ? 0 : active, has ? active : 0);
        o.focusChanged(has ? 0 : focus, has ? focus : 0);
    });
}

}  // namespace tv::win

namespace tv {
using namespace win;

HWND FocusWindow() { return SessionOpen() ? CurrentSession().focus : 0; }

HWND ActiveWindow() { return SessionOpen() ? CurrentSession().active : 0; }

bool HasDesktopFocus() { return SessionOpen() && CurrentSession().desktopFocus; }

void SetCapture(HWND hwnd) {
    if (!SessionOpen()) return;
    Session& s = CurrentSession();
    // Zero or a handle that names no window releases the capture.
    HWND want = WindowOf(hwnd) ? hwnd : 0;
    if (s.capture == want) return;
    s.capture = want;
    s.backend->capturePointer(want != 0);
}

HWND CaptureWindow() { return SessionOpen() ? CurrentSession().capture : 0; }

bool ButtonDown(int button) {
    // Button 1 is bit 0 and button 3 is bit 2 (mask 4); the range is checked first, since button 0
    // would shift by -1.
    return SessionOpen() && button >= 1 && button <= 3 && (CurrentSession().buttons & (1u << (button - 1)));
}

POINTL PointerPos() { return SessionOpen() ? CurrentSession().pointer : POINTL{0, 0}; }

}  // namespace tv

using namespace tv;
using namespace tv::win;

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
    Window* top = WindowOf(TopLevelOf(hwnd));
    if (!top) return FALSE;
    Activate(top);
    return TRUE;
}

BOOL WinSetFocus(HWND, HWND hwndSetFocus) {
    if (!SessionOpen()) return FALSE;
    // Zero and HWND_DESKTOP both pass, and leave no window with the focus.
    if (hwndSetFocus != 0 && hwndSetFocus != HWND_DESKTOP && !WindowOf(hwndSetFocus)) return FALSE;
    SetFocusImpl(hwndSetFocus);
    return TRUE;
}

HWND WinQueryFocus(HWND, BOOL) { return FocusWindow(); }
