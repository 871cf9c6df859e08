// Start-up, the message loop and the teardown of the program.
#include "resources/ids.h"
#include "settings/persist.h"
#include "settings/settings.h"
#include "shell/shell.h"

HAB hab;
HWND hwndClient;
HWND hwndMainFrame;

int TirvasolMain(void) {
    HMQ hmq;
    QMSG qmsg;
    ULONG flCreateFlags = FCF_BORDER | FCF_TASKLIST | FCF_ICON;  // 0x4A00: thin border, task list, icon

    // Defaults, before any platform call; the rest of the record is zero
    // from static storage.
    SetDefaultSettings(&setCurrent);

    hab = WinInitialize(0);
    // The stored settings are read while the font is being made; the
    // client's WM_CREATE takes them.
    WinPrefetchProfileData(hab, PROFILE_APP, PROFILE_KEY, sizeof(COOKIESETTINGS));
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Tirvasol", CLIENTWNDPROC, 0L, 0);

    // The client's WM_CREATE sizes and places the frame, loads the settings,
    // opens the cookie file and starts the refresh timer inside this call.
    hwndMainFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flCreateFlags, "Tirvasol", nullptr, 0L, 0,
                                       ID_RESOURCE, &hwndClient);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

    // The client's WM_DESTROY offers to save changed settings inside this call.
    WinDestroyWindow(hwndMainFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
