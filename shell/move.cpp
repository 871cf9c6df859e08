// Moving the title-less window: the platform tracks a rectangle of the
// frame's size within the screen, and the frame follows when the user ends
// the track.
#include "settings/settings.h"
#include "shell/shell.h"

USHORT TrackMove(HWND hwndFrm, POINTL* pptlPos, USHORT fKeyboard) {
    TRACKINFO ti = {};  // the grid sizes stay 0: TF_GRID is never asked for
    POINTL aptl[2];

    // The frame's rectangle in screen coordinates.
    WinQueryWindowRect(hwndFrm, &ti.rclTrack);
    aptl[0] = {ti.rclTrack.xLeft, ti.rclTrack.yBottom};
    aptl[1] = {ti.rclTrack.xRight, ti.rclTrack.yTop};
    WinMapWindowPoints(hwndFrm, HWND_DESKTOP, aptl, 2);
    ti.rclTrack = {aptl[0].x, aptl[0].y, aptl[1].x, aptl[1].y};

    ti.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY;  // 0x00CF
    if (fKeyboard) ti.fs |= TF_SETPOINTERPOS;          // 0x00DF

    ti.cxBorder = ti.cyBorder = 1;
    ti.cxKeyboard = ti.cyKeyboard = 8;
    ti.ptlMinTrackSize = {0, 0};
    // The largest size is the frame's own, so the track only moves it.
    ti.ptlMaxTrackSize = {ti.rclTrack.xRight - ti.rclTrack.xLeft, ti.rclTrack.yTop - ti.rclTrack.yBottom};

    ti.rclBoundary.xLeft = 0;
    ti.rclBoundary.yBottom = 0;
    ti.rclBoundary.xRight = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    ti.rclBoundary.yTop = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);

    if (!WinTrackRect(HWND_DESKTOP, NULLHANDLE, &ti)) return 0;

    pptlPos->x = ti.rclTrack.xLeft;
    pptlPos->y = ti.rclTrack.yBottom;
    return 1;
}

// Activates the window, tracks it and, when the track was completed, moves
// the frame and records the new position.
static void MoveFrame(HWND hwnd, USHORT fKeyboard) {
    POINTL ptl;

    WinSetActiveWindow(HWND_DESKTOP, hwnd);
    // The record is packed, so the position goes through an aligned copy.
    ptl = setCurrent.ptlPos;
    if (!TrackMove(hwndFrame, &ptl, fKeyboard)) return;
    setCurrent.ptlPos = ptl;
    WinSetWindowPos(hwndFrame, NULLHANDLE, (SHORT)setCurrent.ptlPos.x, (SHORT)setCurrent.ptlPos.y, 0, 0, SWP_MOVE);
    NoteFramePlace();
    setCurrent.fChanged = 1;
}

// The frame's lower-left corner as it really is on the screen.
static POINTL FramePlace(void) {
    POINTL ptl = {0, 0};
    WinMapWindowPoints(hwndFrame, HWND_DESKTOP, &ptl, 1);
    return ptl;
}

static POINTL ptlPlaced;

void NoteFramePlace(void) { ptlPlaced = FramePlace(); }

void FollowOutsideMove(void) {
    POINTL ptl = FramePlace();
    if (ptl.x == ptlPlaced.x && ptl.y == ptlPlaced.y) return;
    setCurrent.ptlPos = ptl;
    setCurrent.fChanged = 1;
}

BOOL MoveOnButton1Down(HWND hwnd) {
    MoveFrame(hwnd, 0);
    return TRUE;
}

// Only the release of F7 with Alt held starts a keyboard move; Shift, Ctrl
// and the other flags do not matter. Every other key is left alone.
BOOL MoveOnChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    USHORT fsKeyFlags = SHORT1FROMMP(mp1);
    USHORT usVirtualKey = SHORT2FROMMP(mp2);

    if (!(fsKeyFlags & KC_VIRTUALKEY)) return FALSE;
    if (!(fsKeyFlags & KC_ALT)) return FALSE;
    if (!(fsKeyFlags & KC_KEYUP)) return FALSE;
    if (usVirtualKey != VK_F7) return FALSE;

    MoveFrame(hwnd, 1);
    return TRUE;
}
