// Device input turned into messages: pointer events to the window under the
// pointer (or the capture), keys to the focus, close and quit requests and
// exposures; windows behind a modal loop get none.
#include <cstdlib>

#include "platform/window/observer.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

Window* TopForSurface(SurfaceId id) {
    for (HWND t : CurrentSession().zOrder) {
        Window* w = WindowOf(t);
        if (w && w->surface == id) return w;
    }
    return nullptr;
}

// The top-level window under a screen point, topmost first.
Window* TopAt(int x, int y) {
    Session& s = CurrentSession();
    for (auto it = s.zOrder.rbegin(); it != s.zOrder.rend(); ++it) {
        Window* w = WindowOf(*it);
        if (w && (w->style & WS_VISIBLE) && !w->destroying && x >= w->x && y >= w->y && x < w->x + w->cx &&
            y < w->y + w->cy)
            return w;
    }
    return nullptr;
}

void PostMouse(const InputEvent& ev, USHORT msg) {
    Session& s = CurrentSession();
    Window* target = WindowOf(s.capture);
    if (!target) {
        Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr;
        if (!top) top = TopAt(ev.x, ev.y);
        if (!top) return;
        POINTL o{top->x, top->y};
        target = WindowOf(WindowAt(top->hwnd, ev.x - o.x, ev.y - o.y));
        if (!target) return;
        if (InputBlocked(target->hwnd)) {
            // A press on a window behind a modal one brings the modal one up.
            if (msg != WM_MOUSEMOVE)
                for (auto it = s.modalWindows.rbegin(); it != s.modalWindows.rend(); ++it)
                    if (TopLevelOf(WindowOwner(*it)) == top->hwnd) {
                        WinSetActiveWindow(HWND_DESKTOP, *it);
                        break;
                    }
            return;
        }
        if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON1DBLCLK) {
            WinSetActiveWindow(HWND_DESKTOP, top->hwnd);
            if (!WindowOf(target->hwnd)) return;
        }
    }
    POINTL o = ScreenOrigin(target);
    WinPostMsg(target->hwnd, msg, MPFROM2SHORT(SHORT(ev.x - o.x), SHORT(ev.y - o.y)), 0);
}

HWND KeyTarget();

// The keyboard's way to a context menu acts like a press of button 2 in the
// middle of the window with the focus.
void ContextButton2() {
    HWND target = KeyTarget();
    Window* w = WindowOf(target);
    if (!w || InputBlocked(target)) return;
    MPARAM at = MPFROM2SHORT(SHORT(w->cx / 2), SHORT(w->cy / 2));
    WinPostMsg(target, WM_BUTTON2DOWN, at, 0);
    WinPostMsg(target, WM_BUTTON2UP, at, 0);
}

HWND KeyTarget() {
    Session& s = CurrentSession();
    if (WindowOf(s.focus)) return s.focus;
    Window* a = WindowOf(s.active);
    if (!a) return 0;
    return WindowOf(a->client) ? a->client : a->hwnd;
}

void PostChar(USHORT kc, USHORT ch, USHORT vk) {
    HWND target = KeyTarget();
    if (!target || InputBlocked(target)) return;
    if (vk) kc |= KC_VIRTUALKEY;
    if (ch) kc |= KC_CHAR;
    MPARAM mp1 = ULONG(kc) | (1u << 16);  // repeat count 1, scan code 0
    MPARAM mp2 = ULONG(ch) | (ULONG(vk) << 16);
    WinPostMsg(target, WM_CHAR, mp1, mp2);
}

// A second press of the same button soon after the first and near it is a
// double click; a third starts a new pair.
bool IsDoubleClick(const InputEvent& ev) {
    Session& s = CurrentSession();
    Session::Press& last = s.lastPress;
    const uint64_t time = ev.time ? ev.time : s.backend->nowMs();
    const bool second =
        !last.second && last.button == ev.button && time >= last.time && time - last.time <= look::kDoubleClickMs &&
        std::abs(ev.x - last.x) <= look::kDoubleClickDistance && std::abs(ev.y - last.y) <= look::kDoubleClickDistance;
    last = {ev.button, time, ev.x, ev.y, second};
    return second;
}

}  // namespace

void NotePointer(const InputEvent& ev) {
    Session& s = CurrentSession();
    s.pointer = {ev.x, ev.y};
    if (ev.button < 1 || ev.button > 3) return;
    const unsigned bit = 1u << (ev.button - 1);
    if (ev.type == InputEvent::Type::ButtonDown) s.buttons |= bit;
    if (ev.type == InputEvent::Type::ButtonUp) s.buttons &= ~bit;
}

void ProcessEvent(const InputEvent& ev) {
    if (ev.type == InputEvent::Type::ButtonDown || ev.type == InputEvent::Type::Key)
        for (HWND t : CurrentSession().zOrder)  // what the user does next is no answer of the desktop's
            if (Window* w = WindowOf(t)) w->awaitingAnswer = false;
    Session& s = CurrentSession();
    if (ev.type == InputEvent::Type::FocusChanged) {
        NoteDesktopFocus(ev.surface != 0);
        return;
    }
    // Assistive technology sees keys first and may take them; the text a
    // taken key typed goes with it.
    if (ev.type == InputEvent::Type::Key) {
        const bool taken = ObserverTakesKey(ev);
        s.keyTaken = taken && !(ev.kc & KC_KEYUP);
        if (taken) return;
    } else if (ev.type == InputEvent::Type::Text && s.keyTaken) {
        s.keyTaken = false;
        return;
    }
    for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it) {
        InputHook hook = *it;  // a hook may pop itself
        if (hook(ev)) return;
    }
    using T = InputEvent::Type;
    switch (ev.type) {
    case T::Motion:
        NotePointer(ev);
        PostMouse(ev, WM_MOUSEMOVE);
        break;
    case T::ButtonDown: {
        NotePointer(ev);
        if (ev.button < 1 || ev.button > 3) break;
        USHORT msg = ev.button == 1 ? WM_BUTTON1DOWN : ev.button == 2 ? WM_BUTTON2DOWN : WM_BUTTON3DOWN;
        if (IsDoubleClick(ev))
            msg = ev.button == 1 ? WM_BUTTON1DBLCLK : ev.button == 2 ? WM_BUTTON2DBLCLK : WM_BUTTON3DBLCLK;
        PostMouse(ev, msg);
        break;
    }
    case T::ButtonUp: {
        NotePointer(ev);
        if (ev.button < 1 || ev.button > 3) break;
        PostMouse(ev, ev.button == 1 ? WM_BUTTON1UP : ev.button == 2 ? WM_BUTTON2UP : WM_BUTTON3UP);
        break;
    }
    case T::Key:
        if (ev.vk == VK_F10 && (ev.kc & (KC_SHIFT | KC_CTRL | KC_ALT | KC_KEYUP)) == KC_SHIFT) {
            ContextButton2();
            break;
        }
        PostChar(ev.kc, ev.ch, ev.vk);
        break;
    case T::ContextMenu:
        ContextButton2();
        break;
    case T::Moved:
        // Moved (or sized) by the window manager or another client: from
        // now on the window is where it really is, at the size it is.
        if (Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr) {
            const HWND hwnd = top->hwnd;
            if (top->x != ev.x || top->y != ev.y) {
                const bool atMap = ev.atMap || top->awaitingAnswer;
                // Until the answer to the program's own request comes.
                if (top->awaitingAnswer && ev.x == top->rulePlace.x && ev.y == top->rulePlace.y)
                    top->awaitingAnswer = false;
                if (atMap) PlacedAtMap(top, ev.x, ev.y);
                top->x = ev.x;
                top->y = ev.y;
                WinSendMsg(hwnd, WM_MOVE, 0, 0);
            }
            if ((top = WindowOf(hwnd)) != nullptr && ev.mapDone) AskAgainOnScreen(top);
            top = WindowOf(hwnd);
            // The frame and its client take the size given, and are told.
            if (top && ev.w > 0 && ev.h > 0 && (ev.w != top->cx || ev.h != top->cy))
                SetWindowPosImpl(hwnd, 0, 0, 0, SHORT(std::min(ev.w, 0x7FFF)), SHORT(std::min(ev.h, 0x7FFF)), SWP_SIZE,
                                 false);
        }
        break;
    case T::ScreenChanged:
        FollowDesktopLook();
        RescueWindows();
        break;
    case T::ResolutionChanged:
        FollowResolution(ev.x);
        break;
    case T::Text:
        for (unsigned char c : ev.text) PostChar(KC_CHAR, c, 0);
        break;
    case T::CloseRequest: {
        Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr;
        HWND to = top ? (WindowOf(top->client) ? top->client : top->hwnd) : s.mainClient;
        if (WindowOf(to))
            WinPostMsg(to, WM_CLOSE, 0, 0);
        else
            WinPostMsg(0, WM_QUIT, 0, 0);
        break;
    }
    case T::Expose:
        if (Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr) {
            if (ev.w > 0 && ev.h > 0)
                Invalidate(top, {ev.x, ev.y, ev.x + ev.w, ev.y + ev.h});
            else
                InvalidateAll(top);
        } else
            for (HWND t : s.zOrder)
                if (Window* w = WindowOf(t)) InvalidateAll(w);
        break;
    case T::Quit:
        // Ends the program as closing it from the task list does; modal
        // loops running now see the new generation and end.
        QuitTakenUp();
        ++s.quitGeneration;
        if (WindowOf(s.mainClient))
            WinPostMsg(s.mainClient, WM_CLOSE, 0, 0);
        else
            WinPostMsg(0, WM_QUIT, 0, 0);
        break;
    case T::None:
    case T::FocusChanged:
        break;
    }
}

}  // namespace tv::win
