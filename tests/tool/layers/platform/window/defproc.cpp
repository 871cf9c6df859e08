// Wrong: the window layer calls the message box of the dialog layer above
// it; api.h declares it, so no include shows the call. Its own private
// header is right here; "WinMessageBox(" in this comment or a string is no call.
#include "platform/api.h"
#include "platform/window/state.h"

long WinDefWindowProc(unsigned long hwnd, unsigned short msg) {
    if (msg == 0xFFFF) return WinMessageBox(hwnd, "WinMessageBox(");
    return 0;
}
