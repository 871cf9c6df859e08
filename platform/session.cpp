// WinInitialize and WinTerminate: the session wires the layers together. It
// opens the window manager's session (backend, font, signals) and registers
// the built-in window classes; closing it destroys what is left and resets
// every layer's state at once.
#include <malloc.h>

#include "platform/a11y/a11y.h"
#include "platform/api.h"
#include "platform/controls/controls.h"
#include "platform/wm/wm.h"

HAB WinInitialize(USHORT) {
    if (tv::wm::SessionOpen()) return 1;
    // One heap for every thread. The text library sets up its fonts on short
    // threads of its own, and each would get a heap of its own that stays
    // (a third of a megabyte of pages for a program that needs no speed from
    // parallel allocation).
    mallopt(M_ARENA_MAX, 1);
    tv::wm::OpenSession();
    tv::RegisterControlClasses();
    tv::a11y::StartSession();
    return 1;
}

BOOL WinTerminate(HAB) {
    tv::a11y::EndSession();
    return tv::wm::CloseSession() ? TRUE : FALSE;
}
