// Window-manager costs on the headless backend: a posted message through the
// queue, a repaint of a window tree the size of the settings dialog, and one
// refresh tick's drawing of a saying.
#include <benchmark/benchmark.h>

#include "platform/api.h"
#include "platform/display/headless/headless.h"
#include "platform/wm/state.h"

namespace {

constexpr USHORT WM_BENCH = 0x1100;
const char kSaying[] = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";

// WM_PAINT and WM_BENCH share one drawing path, so a sent WM_BENCH costs the same drawing as a
// repaint without needing an invalid area. The whole window is filled and drawn each time.
MRESULT DrawProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_BENCH || msg == WM_PAINT) {
        HPS hps = msg == WM_PAINT ? WinBeginPaint(hwnd, 0, nullptr) : WinGetPS(hwnd);
        RECTL rcl;
        WinQueryWindowRect(hwnd, &rcl);
        WinFillRect(hps, &rcl, CLR_BACKGROUND);
        GpiSetBackMix(hps, BM_OVERPAINT);
        WinDrawText(hps, -1, kSaying, &rcl, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER | DT_VCENTER);
        // The release must match how hps was obtained: begin with end for a paint, get with
        // release otherwise.
        msg == WM_PAINT ? WinEndPaint(hps) : WinReleasePS(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Draws nothing, which leaves queueing and dispatch as the cost measured by BM_PostedMessage.
MRESULT QuietProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Holds the headless backend, message queue and window tree for one benchmark. The backend is
// enabled before any window call and disabled only after WinTerminate. The client and its children
// share the class "Bench", so proc handles messages for all of them.
struct Session {
    HAB hab = 0;
    HWND frame = 0, client = 0;
    explicit Session(PFNWP proc, int children = 0) {
        tv::headless::Enable();
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Bench", proc, 0, 0);
        ULONG flags = FCF_BORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Bench", nullptr, 0, 0, 0, &client);
        WinSetWindowPos(frame, 0, 0, 0, 520, 260, SWP_SIZE | SWP_MOVE);
        // Children fill rows of six, 80 apart across and 50 apart up. With 23 children the last
        // one, i = 22, is in column 4 of row 3, at 330, 160, with id 23.
        for (int i = 0; i < children; ++i)
            WinCreateWindow(client, "Bench", "", WS_VISIBLE, SHORT(10 + (i % 6) * 80), SHORT(10 + (i / 6) * 50), 70,
                            40, client, HWND_TOP, USHORT(i + 1), nullptr, nullptr);
        // Handles what creating the windows left pending, so that it is not timed and the first
        // WinGetMsg of a benchmark does not pick up an older message.
        Pump();
    }
    ~Session() {
        WinTerminate(hab);
        tv::headless::Disable();
    }
    // Handles every queued message and paint (the next wait would end the run).
    void Pump() {
        QMSG q;
        // Paints are checked beside the queue because a window can need painting while no message
        // is queued.
        while (!tv::wm::CurrentSession().queue.empty() || tv::wm::FindPaint()) {
            if (!WinGetMsg(hab, &q, 0, 0, 0)) break;
            WinDispatchMsg(hab, &q);
        }
    }
};

void BM_PostedMessage(benchmark::State& state) {
    Session s(QuietProc, int(state.range(0)));
    QMSG q;
    for (auto _ : state) {
        WinPostMsg(s.client, WM_BENCH, 1, 2);
        // One message is posted and one taken per iteration, so the queue does not grow.
        WinGetMsg(s.hab, &q, 0, 0, 0);
        WinDispatchMsg(s.hab, &q);
    }
}
BENCHMARK(BM_PostedMessage)->Arg(0)->Arg(23);

void BM_RepaintDialogSizedTree(benchmark::State& state) {
    Session s(DrawProc, 23);
    for (auto _ : state) {
        // TRUE includes the child windows. Each iteration has to invalidate again, as Pump returns
        // at once when nothing is pending.
        WinInvalidateRect(s.client, nullptr, TRUE);
        s.Pump();
    }
}
BENCHMARK(BM_RepaintDialogSizedTree);

void BM_RefreshTickDrawing(benchmark::State& state) {
    Session s(DrawProc);
    // WinSendMsg calls the window procedure directly, so the queue has no part in this figure.
    for (auto _ : state) WinSendMsg(s.client, WM_BENCH, 0, 0);
    tv::headless::ClearDrawnTexts();
}
BENCHMARK(BM_RefreshTickDrawing);

}  // namespace

BENCHMARK_MAIN();
