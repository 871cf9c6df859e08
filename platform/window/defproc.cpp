// The default window procedure.
#include "platform/window/state.h"

namespace tv {

bool IsCopyKey(MPARAM mp1, MPARAM mp2) {
    const USHORT kc = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    return !(kc & (KC_KEYUP | KC_ALT | KC_SHIFT)) && (kc & KC_CTRL) &&
           (((kc & KC_CHAR) && (ch | 0x20) == 'c') || ((kc & KC_VIRTUALKEY) && vk == VK_INSERT));
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CHAR:
        // Ctrl+C and Ctrl+Insert copy what the window shows.
        if (Window* w = WindowOf(hwnd); IsCopyKey(mp1, mp2) && w && !w->shownText.empty())
            CopyToClipboard(w->shownText);
        return 0;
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
