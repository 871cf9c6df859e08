// Timers: WM_TIMER every period, one message per due timer.
#include <limits>

#include "platform/window/state.h"

namespace tv::win {
namespace {

// Timer periods below this are raised to it: a period of 0 must neither spin
// the processor nor starve other messages.
constexpr uint64_t kMinTimerPeriod = 50;

}  // namespace

// Strict less-than keeps the earlier entry when two deadlines are equal. With now at 1000 and
// deadlines 990, 970 and 1200, the 970 one is returned. The pointer goes into the session's own
// list, so don't hold it while timers are added or removed.
Timer* DueTimer(uint64_t now) {
    Timer* best = nullptr;
    for (Timer& t : CurrentSession().timers)
        if (t.deadline <= now && (!best || t.deadline < best->deadline)) best = &t;
    return best;
}

void RemoveTimersOf(HWND hwnd) {
    auto& t = CurrentSession().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

// Without timers this is the largest uint64_t, which a caller has to read as no deadline at all.
uint64_t NextDeadline() {
    uint64_t d = std::numeric_limits<uint64_t>::max();
    for (const Timer& t : CurrentSession().timers) d = std::min(d, t.deadline);
    return d;
}

}  // namespace tv::win

using namespace tv;
using namespace tv::win;

USHORT WinStartTimer(HAB, HWND hwnd, USHORT idTimer, ULONG dtTimeout) {
    if (!SessionOpen() || !WindowOf(hwnd)) return 0;
    Session& s = CurrentSession();
    uint64_t period = std::max<uint64_t>(dtTimeout, kMinTimerPeriod);
    uint64_t deadline = s.backend->nowMs() + period;
    // A running timer with the same window and id is restarted in place, so each pair occurs once
    // and WinStopTimer can stop at its first match.
    for (Timer& t : s.timers)
        if (t.hwnd == hwnd && t.id == idTimer) {
            t.period = period;
            t.deadline = deadline;
            // Zero is the failure result, so id 0 answers 1.
            return idTimer ? idTimer : 1;
        }
    s.timers.push_back({hwnd, idTimer, period, deadline});
    return idTimer ? idTimer : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, USHORT idTimer) {
    if (!SessionOpen()) return FALSE;
    auto& t = CurrentSession().timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == idTimer; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}
