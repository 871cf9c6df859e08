// The default window procedure.
#include "platform/wm/state.h"

using namespace tv;
using namespace tv::wm;

MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM, MPARAM) {
    switch (msg) {
        case WM_CLOSE:
            WinPostMsg(hwnd, WM_QUIT, 0, 0);
            return 0;
        case WM_PAINT:
            // Frames (also those whose procedure a dialog replaced) draw
            // their border; every other window is just validated.
            if (Window* w = WindowOf(hwnd)) {
                PFNWP frame = w->classNum == WC_FRAME_NUM ? PredefinedClassProc(WC_FRAME_NUM) : nullptr;
                if (frame && frame != w->proc) return frame(hwnd, msg, 0, 0);
                ++CurrentSession().paintCount;
                w->invalid = false;
            }
            return 0;
        default:
            return 0;
    }
}
