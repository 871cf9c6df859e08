// The API every layer sees: two functions of two layers.
#pragma once
unsigned short WinMessageBox(unsigned long hwndParent, const char* pszText);
long WinDefWindowProc(unsigned long hwnd, unsigned short msg);
