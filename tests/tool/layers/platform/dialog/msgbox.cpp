// Right: the message box of the dialog layer uses the window layer's
// default procedure, a call downwards.
#include "platform/api.h"

unsigned short WinMessageBox(unsigned long hwndParent, const char* pszText) {
    return pszText ? (unsigned short)WinDefWindowProc(hwndParent, 1) : 0;
}
