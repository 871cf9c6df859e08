// The message queue: posted and sent messages, dispatch, the next message
// of a loop (with WM_PAINT and WM_TIMER made when due) and modal loops.
#include <limits>

#include "platform/window/observer.h"
#include "platform/window/state.h"

namespace tv::win {
namespace {

// Posted messages beyond this are refused (WM_QUIT is always taken), so a
// runaway poster cannot exhaust memory.
constexpr size_t kMaxQueue = 100000;
constexpr uint64_t kNoAbort = std::numeric_limits<uint64_t>::max();

}  // namespace

QMSG MakeMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Session& s = CurrentSession();
    return QMSG{hwnd, msg, mp1, mp2, ULONG(s.backend->nowMs()), s.pointer};
}

Next NextMessage(QMSG* q, bool modal, uint64_t abortAfterGen, const std::function<bool()>* done) {
    Session& s = CurrentSession();
    for (;;) {
        if (done && (*done)()) return Next::Done;
        if (abortAfterGen != kNoAbort && s.quitGeneration > abortAfterGen) return Next::Aborted;
        for (auto it = s.queue.begin(); it != s.queue.end();) {
            if (it->msg == WM_QUIT) {
                // A modal window runs until it is answered: it passes over
                // WM_QUIT, which stays for the program's own loop.
                if (modal) {
                    ++it;
                    continue;
                }
                *q = *it;
                s.queue.erase(it);
                return Next::Quit;
            }
            QMSG m = *it;
            it = s.queue.erase(it);
            if (m.hwnd && !WindowOf(m.hwnd)) continue;  // its window is gone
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
        PresentDirty();
        InputEvent ev;
        if (s.backend->waitEvent(ev, NextDeadline())) ProcessEvent(ev);
    }
}

}  // namespace tv::win

namespace tv {
using namespace win;

bool RunModalLoop(HWND hwndModal, const std::function<bool()>& done, const std::function<bool(QMSG&)>& preDispatch) {
    if (!SessionOpen()) return false;
    Session& s = CurrentSession();
    uint64_t gen = s.quitGeneration;
    NotifyObserver([](WindowObserver& o) { o.modalLoopStarted(); });
    HWND ownerTop = 0;
    HWND owner = WindowOwner(hwndModal);
    if (owner && owner != HWND_DESKTOP) ownerTop = TopLevelOf(owner);
    if (Window* o = WindowOf(ownerTop)) ++o->disabled;
    ++s.modalDepth;
    s.modalWindows.push_back(hwndModal);
    bool ok = true;
    while (!done()) {
        QMSG m;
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
    if (Window* o = WindowOf(ownerTop)) --o->disabled;
    return ok;
}

void PushInputHook(InputHook hook) {
    if (SessionOpen()) CurrentSession().hooks.push_back(std::move(hook));
}

void PopInputHook() {
    if (SessionOpen() && !CurrentSession().hooks.empty()) CurrentSession().hooks.pop_back();
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

// The queue lives as long as the session: creating it only asks that one is
// open, destroying it drops what was still queued.
HMQ WinCreateMsgQueue(HAB, SHORT) { return SessionOpen() ? 1 : 0; }

BOOL WinDestroyMsgQueue(HMQ) {
    if (!SessionOpen()) return FALSE;
    CurrentSession().queue.clear();
    return TRUE;
}

BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND, USHORT, USHORT) {
    if (!SessionOpen() || !pqmsg) return FALSE;
    return NextMessage(pqmsg, false, kNoAbort) == Next::Message ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, QMSG* pqmsg) {
    if (!pqmsg) return 0;
    Window* w = WindowOf(pqmsg->hwnd);
    if (!w) return 0;
    if (pqmsg->msg == WM_PAINT) {
        uint64_t before = CurrentSession().paintCount;
        MRESULT r = w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
        // A window that ignored its WM_PAINT is validated, or it would be
        // asked again forever.
        if (CurrentSession().paintCount == before)
            if (Window* still = WindowOf(pqmsg->hwnd)) still->invalid = false;
        return r;
    }
    return w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

MRESULT WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    Window* w = WindowOf(hwnd);
    if (!w) return 0;
    PFNWP proc = w->proc;
    return proc(hwnd, msg, mp1, mp2);
}

BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (!SessionOpen()) return FALSE;
    if (hwnd && !WindowOf(hwnd)) return FALSE;
    Session& s = CurrentSession();
    if (msg != WM_QUIT && s.queue.size() >= kMaxQueue) return FALSE;
    s.queue.push_back(MakeMsg(hwnd, msg, mp1, mp2));
    return TRUE;
}
