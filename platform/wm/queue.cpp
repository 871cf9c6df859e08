// The message queue: posted and sent messages, WM_PAINT and WM_TIMER
// synthesis, input turned into messages, timers and modal loops.
#include <limits>

#include "platform/wm/wm_state.h"

namespace tv::wm {
namespace {

// Posted messages beyond this are refused (WM_QUIT is always taken), so a
// runaway poster cannot exhaust memory.
constexpr size_t kMaxQueue = 100000;
// Timer periods below this are raised to it: a period of 0 must neither spin
// the processor nor starve other messages.
constexpr uint64_t kMinTimerPeriod = 50;
// Passed as abortAfterGen to switch the generation test off; WinGetMsg does so, and is therefore
// ended by a WM_QUIT in the queue, not by the quit generation.
constexpr uint64_t kNoAbort = std::numeric_limits<uint64_t>::max();

// Time and pointer position are those of the moment the message is made, so a posted message keeps
// the values from posting, not from retrieval.
QMSG MakeMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    State& s = S();
    return QMSG{hwnd, msg, mp1, mp2, ULONG(s.backend->nowMs()), s.pointer};
}

// Picks the timer overdue the longest; on equal deadlines the one earlier in the list wins. The
// pointer points into the timer list and holds only until that list changes.
Timer* DueTimer(uint64_t now) {
    Timer* best = nullptr;
    for (Timer& t : S().timers)
        if (t.deadline <= now && (!best || t.deadline < best->deadline)) best = &t;
    return best;
}

Window* TopForSurface(SurfaceId id) {
    for (HWND t : S().zOrder) {
        Window* w = Find(t);
        if (w && w->surface == id) return w;
    }
    return nullptr;
}

// The top-level window under a screen point, topmost first.
Window* TopAt(int x, int y) {
    // zOrder runs from bottom to top, hence the reverse walk. The right and upper edges are
    // exclusive: with x 10 and cx 5 a window covers 10 to 14.
    State& s = S();
    for (auto it = s.zOrder.rbegin(); it != s.zOrder.rend(); ++it) {
        Window* w = Find(*it);
        if (w && (w->style & WS_VISIBLE) && !w->destroying && x >= w->x && y >= w->y && x < w->x + w->cx &&
            y < w->y + w->cy)
            return w;
    }
    return nullptr;
}

// The count is raised by RunModalLoop on the owner's top-level window, so input to that window and
// to everything inside it is held back. A window without a living top-level window counts as
// blocked too.
bool Blocked(HWND hwnd) {
    Window* top = Find(TopLevelOf(hwnd));
    return !top || top->disabled > 0;
}

void PostMouse(const InputEvent& ev, USHORT msg) {
    State& s = S();
    // A capturing window gets the mouse wherever the pointer is, and skips the modal check and the
    // activation below.
    Window* target = Find(s.capture);
    if (!target) {
        Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr;
        if (!top) top = TopAt(ev.x, ev.y);
        if (!top) return;
        POINTL o{top->x, top->y};
        target = Find(WindowAt(top->hwnd, ev.x - o.x, ev.y - o.y));
        if (!target) return;
        if (Blocked(target->hwnd)) {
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
            if (!Find(target->hwnd)) return;
        }
    }
    // Screen coordinates become relative to the receiving window: an event at 120 for a window
    // whose origin is at 100 is posted as 20.
    POINTL o = ScreenOrigin(target);
    WinPostMsg(target->hwnd, msg, MPFROM2SHORT(SHORT(ev.x - o.x), SHORT(ev.y - o.y)), 0);
}

// Keys go to the focus window, else to the client of the active window, else to the active window
// itself; 0 means the key is dropped.
HWND KeyTarget() {
    State& s = S();
    if (Find(s.focus)) return s.focus;
    Window* a = Find(s.active);
    if (!a) return 0;
    return Find(a->client) ? a->client : a->hwnd;
}

void PostChar(USHORT kc, USHORT ch, USHORT vk) {
    HWND target = KeyTarget();
    if (!target || Blocked(target)) return;
    if (vk) kc |= KC_VIRTUALKEY;
    if (ch) kc |= KC_CHAR;
    MPARAM mp1 = ULONG(kc) | (1u << 16);  // repeat count 1, scan code 0
    // Character in the low half, virtual key in the high half: ch 0x41 with vk 0 gives 0x00000041.
    MPARAM mp2 = ULONG(ch) | (ULONG(vk) << 16);
    WinPostMsg(target, WM_CHAR, mp1, mp2);
}

}  // namespace

// Without this, the timers of a destroyed window would go on waking NextMessage for messages that
// WinDispatchMsg drops.
void RemoveTimersOf(HWND hwnd) {
    auto& t = S().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

// With no timers the result is the largest value, so the wait in NextMessage has no timer deadline
// to meet.
uint64_t NextDeadline() {
    uint64_t d = std::numeric_limits<uint64_t>::max();
    for (const Timer& t : S().timers) d = std::min(d, t.deadline);
    return d;
}

void ProcessEvent(const InputEvent& ev) {
    State& s = S();
    // The newest hook is asked first. One that returns true consumes the event entirely: not even
    // the pointer position or button state below is updated.
    for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it) {
        InputHook hook = *it;  // a hook may pop itself
        if (hook(ev)) return;
    }
    using T = InputEvent::Type;
    switch (ev.type) {
        case T::Motion:
            // Set before posting, because MakeMsg copies the pointer position into the message.
            s.pointer = {ev.x, ev.y};
            PostMouse(ev, WM_MOUSEMOVE);
            break;
        case T::ButtonDown: {
            s.pointer = {ev.x, ev.y};
            if (ev.button < 1 || ev.button > 3) break;
            // Button 1 is bit 0 and button 3 is bit 2. Button 3 is only tracked here; msg stays 0
            // for it and nothing is posted.
            s.buttons |= 1u << (ev.button - 1);
            USHORT msg = ev.button == 1 ? WM_BUTTON1DOWN : ev.button == 2 ? WM_BUTTON2DOWN : 0;
            // The double click replaces the plain press, and so does each further press while
            // clicks stays at 2 or more.
            if (ev.clicks >= 2 && ev.button <= 2) msg = ev.button == 1 ? WM_BUTTON1DBLCLK : WM_BUTTON2DBLCLK;
            if (msg) PostMouse(ev, msg);
            break;
        }
        case T::ButtonUp: {
            s.pointer = {ev.x, ev.y};
            if (ev.button < 1 || ev.button > 3) break;
            s.buttons &= ~(1u << (ev.button - 1));
            if (ev.button <= 2) PostMouse(ev, ev.button == 1 ? WM_BUTTON1UP : WM_BUTTON2UP);
            break;
        }
        case T::Key:
            PostChar(ev.kc, ev.ch, ev.vk);
            break;
        case T::Text:
            // One WM_CHAR per byte. The unsigned type keeps high bytes from being sign-extended:
            // 0xE4 is posted as 0x00E4, not 0xFFE4.
            for (unsigned char c : ev.text) PostChar(KC_CHAR, c, 0);
            break;
        case T::CloseRequest: {
            Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr;
            HWND to = top ? (Find(top->client) ? top->client : top->hwnd) : s.mainClient;
            if (Find(to))
                WinPostMsg(to, WM_CLOSE, 0, 0);
            else
                WinPostMsg(0, WM_QUIT, 0, 0);
            break;
        }
        case T::Expose:
            if (Window* top = ev.surface ? TopForSurface(ev.surface) : nullptr)
                InvalidateAll(top);
            else
                for (HWND t : s.zOrder)
                    if (Window* w = Find(t)) InvalidateAll(w);
            break;
        case T::Quit:
            // Ends the program as closing it from the task list does; modal
            // loops running now see the new generation and end.
            ++s.quitGeneration;
            // The generation only ends modal loops; the outer WinGetMsg loop needs a message of
            // its own to learn of the quit.
            if (Find(s.mainClient))
                WinPostMsg(s.mainClient, WM_CLOSE, 0, 0);
            else
                WinPostMsg(0, WM_QUIT, 0, 0);
            break;
        case T::None:
            break;
    }
}

// Sources are tried in a fixed order: queue, painting, due timers, then waiting for input.
// Painting and timers are thus served only when the queue is empty. `done` and the generation are
// tested again after every input event, so a modal loop can end without a message arriving.
Next NextMessage(QMSG* q, bool keepQuit, uint64_t abortAfterGen, const std::function<bool()>* done) {
    State& s = S();
    for (;;) {
        if (done && (*done)()) return Next::Done;
        if (abortAfterGen != kNoAbort && s.quitGeneration > abortAfterGen) return Next::Aborted;
        while (!s.queue.empty()) {
            QMSG m = s.queue.front();
            // Tested before the window lookup, so a quit counts even when its window is gone. It
            // takes effect only at the front of the queue; messages posted earlier are delivered
            // first.
            if (m.msg == WM_QUIT) {
                if (!keepQuit) s.queue.pop_front();
                *q = m;
                return Next::Quit;
            }
            s.queue.pop_front();
            if (m.hwnd && !Find(m.hwnd)) continue;  // its window is gone
            *q = m;
            return Next::Message;
        }
        if (Window* w = FindPaint()) {
            *q = MakeMsg(w->hwnd, WM_PAINT, 0, 0);
            return Next::Message;
        }
        uint64_t now = s.backend->nowMs();
        if (Timer* t = DueTimer(now)) {
            // One message per due timer; missed periods are skipped.
            t->deadline += t->period * ((now - t->deadline) / t->period + 1);
            *q = MakeMsg(t->hwnd, WM_TIMER, t->id, 0);
            return Next::Message;
        }
        // Reached only when nothing is left to deliver, so the drawing of a whole batch of
        // messages is presented before the wait.
        PresentDirty();
        InputEvent ev;
        if (s.backend->waitEvent(ev, NextDeadline())) ProcessEvent(ev);
    }
}

}  // namespace tv::wm

namespace tv {
using namespace wm;

// Returns true when `done` ended the loop, false when a quit did or the session is not active. A
// message for which preDispatch returns true is not dispatched.
bool RunModalLoop(HWND hwndModal, const std::function<bool()>& done, const std::function<bool(QMSG&)>& preDispatch) {
    if (!Active()) return false;
    State& s = S();
    // Only a quit arriving after this point aborts the loop; an earlier one has already been
    // counted.
    uint64_t gen = s.quitGeneration;
    s.backend->noteModalLoop();
    HWND ownerTop = 0;
    HWND owner = WindowOwner(hwndModal);
    if (owner && owner != HWND_DESKTOP) ownerTop = TopLevelOf(owner);
    // A count, not a flag: two nested loops over one owner take it from 0 to 2 and back, and the
    // owner stays blocked until the outer one ends.
    if (Window* o = Find(ownerTop)) ++o->disabled;
    ++s.modalDepth;
    s.modalWindows.push_back(hwndModal);
    bool ok = true;
    while (!done()) {
        QMSG m;
        // WM_QUIT is left in the queue (keepQuit), so that each enclosing loop meets it as well
        // and ends in turn.
        Next r = NextMessage(&m, true, gen, &done);
        if (r == Next::Done) break;
        if (r != Next::Message) {
            ok = false;
            break;
        }
        if (preDispatch && preDispatch(m)) continue;
        WinDispatchMsg(1, &m);
    }
    --s.modalDepth;
    s.modalWindows.pop_back();
    // Looked up again by handle, since the owner may have been destroyed while the loop ran.
    if (Window* o = Find(ownerTop)) --o->disabled;
    return ok;
}

void PushInputHook(InputHook hook) {
    if (Active()) S().hooks.push_back(std::move(hook));
}
void PopInputHook() {
    if (Active() && !S().hooks.empty()) S().hooks.pop_back();
}

}  // namespace tv

using namespace tv;
using namespace tv::wm;

// The window and message range arguments are ignored: messages come for all windows. FALSE means
// WM_QUIT, which is removed from the queue, or an inactive session or null pointer.
BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND, USHORT, USHORT) {
    if (!Active() || !pqmsg) return FALSE;
    return NextMessage(pqmsg, false, kNoAbort) == Next::Message ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, QMSG* pqmsg) {
    if (!pqmsg) return 0;
    Window* w = Find(pqmsg->hwnd);
    if (!w) return 0;
    if (pqmsg->msg == WM_PAINT) {
        // Handlers that paint are recognised by this count having moved during the call. The
        // window is then looked up afresh, as its procedure may have destroyed it.
        uint64_t before = S().paintCount;
        MRESULT r = w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
        // A window that ignored its WM_PAINT is validated, or it would be
        // asked again forever.
        if (S().paintCount == before)
            if (Window* still = Find(pqmsg->hwnd)) still->invalid = false;
        return r;
    }
    return w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// Calls the procedure at once and returns its result, so a sent message overtakes everything in
// the queue.
MRESULT WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    PFNWP proc = w->proc;
    return proc(hwnd, msg, mp1, mp2);
}

BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (!Active()) return FALSE;
    // Handle 0 is accepted; ProcessEvent uses it to post a WM_QUIT that belongs to no window.
    if (hwnd && !Find(hwnd)) return FALSE;
    State& s = S();
    if (msg != WM_QUIT && s.queue.size() >= kMaxQueue) return FALSE;
    s.queue.push_back(MakeMsg(hwnd, msg, mp1, mp2));
    return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM, MPARAM) {
    switch (msg) {
        case WM_CLOSE:
            WinPostMsg(hwnd, WM_QUIT, 0, 0);
            return 0;
        case WM_PAINT:
            // Frames (also those whose procedure a dialog replaced) draw
            // their border; every other window is just validated.
            if (Window* w = Find(hwnd)) {
                if (w->classNum == WC_FRAME_NUM) {
                    PaintFrame(hwnd);
                } else {
                    // Tells WinDispatchMsg that the paint was handled.
                    ++S().paintCount;
                    w->invalid = false;
                }
            }
            return 0;
        default:
            return 0;
    }
}

USHORT WinStartTimer(HAB, HWND hwnd, USHORT idTimer, ULONG dtTimeout) {
    if (!Active() || !Find(hwnd)) return 0;
    State& s = S();
    uint64_t period = std::max<uint64_t>(dtTimeout, kMinTimerPeriod);
    uint64_t deadline = s.backend->nowMs() + period;
    // Starting a timer that already runs restarts it with the new period, so a window has one
    // entry per id.
    for (Timer& t : s.timers)
        if (t.hwnd == hwnd && t.id == idTimer) {
            t.period = period;
            t.deadline = deadline;
            return idTimer ? idTimer : 1;
        }
    s.timers.push_back({hwnd, idTimer, period, deadline});
    return idTimer ? idTimer : 1;
}

// WM_TIMER is made on demand and does not wait in the queue, so there are no leftover messages to
// remove here.
BOOL WinStopTimer(HAB, HWND hwnd, USHORT idTimer) {
    if (!Active()) return FALSE;
    auto& t = S().timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == idTimer; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}
