// The application shell: start-up, the message loop, the client window and
// moving the window.
#pragma once

#include "platform/api.h"

#define ID_TIMER 1

extern HAB hab;
extern HWND hwndClient;
extern HWND hwndFrame;
// The frame as WinCreateStdWindow returned it; used for the teardown.
extern HWND hwndMainFrame;
extern USHORT fFirstShow;

// The program's whole run: defaults, window, message loop, teardown. Returns
// the exit code. `main` only calls it; tests run it on the headless backend.
int TirvasolMain(void);

MRESULT CLIENTWNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
void SizeToSample(HWND hwnd);
USHORT TrackMove(HWND hwndFrm, POINTL* pptlPos, USHORT fKeyboard);

// The client's two ways of moving the window: a button-1 press, and the
// release of F7 with Alt held. Each returns TRUE when it took the message.
BOOL MoveOnButton1Down(HWND hwnd);
BOOL MoveOnChar(HWND hwnd, MPARAM mp1, MPARAM mp2);

// The window manager or another program may move the frame too. The place
// where the program last put it is noted after each of its own moves; at
// exit a frame found elsewhere makes that place the one compared and saved.
void NoteFramePlace(void);
void FollowOutsideMove(void);
