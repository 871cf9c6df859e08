// The API every layer sees: two functions of two layers, in groups that name
// the file defining them.
#pragma once
// Message boxes (dialog/msgbox.cpp): right.
unsigned short WinMessageBox(unsigned long hwndParent, const char* pszText);
// Default procedure (window/queue.cpp): wrong, defproc.cpp defines it.
long WinDefWindowProc(unsigned long hwnd, unsigned short msg);
