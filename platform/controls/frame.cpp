// The frame control class (WC_FRAME): the border around a client or a
// dialog, painted here for every frame style (one painter per style), and
// close requests passed on to the client.
#include "platform/controls/controls.h"
#include "platform/controls/paint.h"

namespace tv::controls {

void PaintFrameWindow(HWND hwnd) {
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    const RECTL rc = ClientRect(hwnd);
    const ULONG style = WindowStyle(hwnd);
    const int ring = look::Scale();
    if (style & FS_DLGBORDER) {
        // The panel inside a raised border: a dark line, a lit ring, a shaded ring.
        FillRectArgb(hps, rc, look::Colors().face);
        const uint32_t rings[] = {look::Colors().darkShadow, look::Colors().highlight, look::Colors().shadow};
        for (int i = 0; i < 3; ++i) FrameRect(hps, Inset(rc, i * ring), ring, rings[i]);
    } else {
        FillRectArgb(hps, rc, look::ColorOfIndex(CLR_BACKGROUND));
        if (style & FS_BORDER) FrameRect(hps, rc, FrameBorderWidth(FS_BORDER), look::Colors().border);
    }
    WinEndPaint(hps);
}

MRESULT FrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_PAINT:
        PaintFrameWindow(hwnd);
        return 0;
    case WM_CLOSE:
        if (HWND client = FrameClient(hwnd)) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        break;
    default:
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace tv::controls
