// The platform API that the program sees: window layer, controls, dialogs,
// drawing, profile and file services. Types keep their historic widths:
// 16-bit USHORT/SHORT/BOOL/HFILE, 32-bit ULONG/LONG/MPARAM/MRESULT and handles.
// Coordinates have their origin at the lower-left corner, y growing upwards.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types
typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef USHORT BOOL;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HPS;
typedef USHORT HFILE;
typedef USHORT HMODULE;

#define NULLHANDLE ((LHANDLE)0)
#define HWND_DESKTOP ((HWND)1)

typedef ULONG MPARAM;
typedef ULONG MRESULT;

typedef MRESULT (*PFNWP)(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Building and taking apart message parameters.
#define MPVOID ((MPARAM)0)
#define MPFROMSHORT(s) ((MPARAM)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MPFROMLONG(l) ((MPARAM)(ULONG)(l))
#define SHORT1FROMMP(mp) ((USHORT)((ULONG)(mp)&0xFFFFu))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG)(mp) >> 16) & 0xFFFFu))
#define LONGFROMMP(mp) ((ULONG)(mp))
#define MRFROMSHORT(s) ((MRESULT)(USHORT)(s))
#define MRFROMLONG(l) ((MRESULT)(ULONG)(l))
#define SHORT1FROMMR(mr) ((USHORT)((ULONG)(mr)&0xFFFFu))
#define LONGFROMMR(mr) ((ULONG)(mr))

struct POINTL {
    LONG x;
    LONG y;
};

struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};

struct TRACKINFO {
    SHORT cxBorder;
    SHORT cyBorder;
    SHORT cxGrid;
    SHORT cyGrid;
    SHORT cxKeyboard;
    SHORT cyKeyboard;
    RECTL rclTrack;
    RECTL rclBoundary;
    POINTL ptlMinTrackSize;
    POINTL ptlMaxTrackSize;
    USHORT fs;
};

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_INITDLG 0x003B
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007A

// Button and entry-field control messages.
#define BM_CLICK 0x0120
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143

// Dialog results and the standard command ids.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// WM_COMMAND sources (high word of mp2's low half).
#define CMDSRC_PUSHBUTTON 1

// ---------------------------------------------------------------- keyboard
// WM_CHAR: mp1 low 16 bits = KC_* flags, byte 2 = repeat count, byte 3 = scan code;
//          mp2 low 16 bits = character, high 16 bits = virtual key.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---------------------------------------------------------------- windows
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_BORDER 0x00000200UL
#define FCF_DLGBORDER 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_ICON 0x00004000UL

#define FS_BORDER 0x0100
#define FS_DLGBORDER 0x0080

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080

#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXBORDER 22
#define SV_CYBORDER 23
#define SV_CXDLGFRAME 24
#define SV_CYDLGFRAME 25

// ---------------------------------------------------------------- tracking
#define TF_LEFT 0x0001
#define TF_TOP 0x0002
#define TF_RIGHT 0x0004
#define TF_BOTTOM 0x0008
#define TF_MOVE 0x000F
#define TF_SETPOINTERPOS 0x0010
#define TF_GRID 0x0020
#define TF_STANDARD 0x0040
#define TF_ALLINBOUNDARY 0x0080

// ---------------------------------------------------------------- drawing
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_PALEGRAY 15L
#define CLR_BLACK (-1L)
#define CLR_WHITE (-2L)
#define CLR_DEFAULT (-3L)

#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_LEAVEALONE 5L

#define DT_LEFT 0x0000
#define DT_QUERYEXTENT 0x0002
#define DT_UNDERSCORE 0x0010
#define DT_STRIKEOUT 0x0020
#define DT_TEXTATTRS 0x0040
#define DT_EXTERNALLEADING 0x0080
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_HALFTONE 0x1000
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000
#define DT_ERASERECT 0x8000

#define TXTBOX_TOPLEFT 0
#define TXTBOX_BOTTOMLEFT 1
#define TXTBOX_TOPRIGHT 2
#define TXTBOX_BOTTOMRIGHT 3
#define TXTBOX_CONCAT 4
#define TXTBOX_COUNT 5

// ---------------------------------------------------------------- controls
// Predefined class numbers, usable where a class name is expected as
// (PCSZ)(uintptr_t)(0xFFFF0000 | n) and in dialog templates as the bare number.
#define WC_FRAME_NUM 1
#define WC_BUTTON_NUM 3
#define WC_STATIC_NUM 5
#define WC_ENTRYFIELD_NUM 6
#define WC_FRAME ((PCSZ)(uintptr_t)0xFFFF0001u)
#define WC_BUTTON ((PCSZ)(uintptr_t)0xFFFF0003u)
#define WC_STATIC ((PCSZ)(uintptr_t)0xFFFF0005u)
#define WC_ENTRYFIELD ((PCSZ)(uintptr_t)0xFFFF0006u)

#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BITMAP 0x0004
#define SS_FGNDRECT 0x0005
#define SS_HALFTONERECT 0x0006
#define SS_BKGNDRECT 0x0007
#define SS_FGNDFRAME 0x0008
#define SS_HALFTONEFRAME 0x0009
#define SS_BKGNDFRAME 0x000A

#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_RADIOBUTTON 0x0003
#define BS_AUTORADIOBUTTON 0x0004
#define BS_DEFAULT 0x0400

#define ES_LEFT 0x0000
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008

// ---------------------------------------------------------------- message boxes
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// ---------------------------------------------------------------- resources
#define RT_POINTER 1
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4

// ---------------------------------------------------------------- files
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define FILE_NORMAL 0x0000

#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040

#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_ACCESS 12
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INVALID_PARAMETER 87
#define ERROR_OPEN_FAILED 110
#define ERROR_INVALID_FUNCTION 1
#define ERROR_READ_FAULT 30
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_FILENAME_EXCED_RANGE 206

// ---------------------------------------------------------------- functions
// Each group names the file below platform/ that defines its functions.

// Anchor block (platform_session.cpp).
HAB WinInitialize(USHORT fsOptions);
BOOL WinTerminate(HAB hab);

// Queue and messages (window/queue.cpp).
HMQ WinCreateMsgQueue(HAB hab, SHORT cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
// Posted messages first, then WM_PAINT, then WM_TIMER; the filters are not
// applied (every message comes). FALSE at WM_QUIT.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, USHORT msgFilterFirst, USHORT msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, QMSG* pqmsg);
MRESULT WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Default window procedure (window/defproc.cpp).
MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Window classes (window/classes.cpp).
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT cbWindowData);

// Windows (window/windows.cpp).
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG styleClient, HMODULE hmod, USHORT idResources, HWND* phwndClient);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, SHORT x, SHORT y, SHORT cx, SHORT cy,
                     HWND hwndOwner, HWND hwndInsertBehind, USHORT id, PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
HWND WinQueryWindow(HWND hwnd, SHORT cmd, BOOL fLock);
HWND WinWindowFromID(HWND hwndParent, USHORT id);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
SHORT WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, CHAR* pchBuffer);
USHORT WinQueryWindowUShort(HWND hwnd, SHORT index);
#define QWS_ID (-1)

// Positions and sizes: of windows, of the screen and of borders (window/positions.cpp).
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs);
BOOL WinCalcFrameRect(HWND hwndFrame, RECTL* prcl, BOOL fClient);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prclDest);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, SHORT cwpt);
LONG WinQuerySysValue(HWND hwndDesktop, SHORT iSysValue);

// Tracking a rectangle (window/track.cpp).
BOOL WinTrackRect(HWND hwnd, HPS hps, TRACKINFO* pti);

// Activation and focus (window/focus.cpp).
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop, BOOL fLock);

// Timers (window/timers.cpp): the period is the full unsigned 32-bit count of
// milliseconds; periods below 50 ms are raised to 50 ms. Missed ticks are
// not made up.
USHORT WinStartTimer(HAB hab, HWND hwnd, USHORT idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, USHORT idTimer);

// Painting: what needs it, and presentation spaces (window/painting.cpp).
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

// Drawing in a presentation space (window/drawing.cpp).
BOOL GpiQueryTextBox(HPS hps, LONG cchString, const CHAR* pchString, LONG cptArray, POINTL* aptlPoints);
BOOL GpiErase(HPS hps);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
BOOL GpiSetBackMix(HPS hps, LONG lMixMode);
SHORT WinDrawText(HPS hps, SHORT cchText, const CHAR* pchText, RECTL* prcl, LONG clrFore, LONG clrBack, USHORT rgfCmd);

// Dialogs (dialog/dialog.cpp).
USHORT WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, USHORT idDlg, PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, USHORT usResult);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, USHORT idItem, USHORT msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND hwndDlg, USHORT idItem, PCSZ pszText);
USHORT WinQueryDlgItemText(HWND hwndDlg, USHORT idItem, SHORT cchBufferMax, CHAR* pchBuffer);
MRESULT WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2);

// Message boxes (dialog/msgbox.cpp).
USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT idWindow, USHORT flStyle);

// User profile (profile/profile.cpp). A query gives TRUE and the stored
// bytes, with their count in *pcbValue, only when they fit the *pcbValue
// bytes offered; a longer value is not read and gives FALSE, as a missing
// one does.
BOOL WinQueryProfileData(HAB hab, PCSZ pszAppName, PCSZ pszKeyName, PVOID pValue, USHORT* pcbValue);
BOOL WinWriteProfileData(HAB hab, PCSZ pszAppName, PCSZ pszKeyName, const void* pValue, USHORT cchValue);
// Starts reading one entry on a thread of its own, so that the read
// overlaps other work. The next profile call waits for it; a query of that
// entry with cbMax bytes offered then takes what was read and says what the
// read had to say (a refusal, an error) at that moment, as its own read
// would. FALSE when no thread could be started (the query then reads).
BOOL WinPrefetchProfileData(HAB hab, PCSZ pszAppName, PCSZ pszKeyName, USHORT cbMax);

// Resources of a module (kernel/resource.cpp; 0: the program's own): TRUE
// with the bytes and their size when the module has the resource, else FALSE.
BOOL DosGetResource2(HMODULE hmod, USHORT idType, USHORT idName, const BYTE** ppData, ULONG* pcb);

// Files (kernel/files.cpp).
USHORT DosOpen(PCSZ pszFileName, HFILE* phf, USHORT* pusAction, ULONG ulFileSize, USHORT usAttribute,
               USHORT fsOpenFlags, USHORT fsOpenMode, ULONG ulReserved);
USHORT DosChgFilePtr(HFILE hf, LONG lDistance, USHORT fsMethod, ULONG* pulNewPointer);
USHORT DosRead(HFILE hf, PVOID pBuffer, USHORT cbRead, USHORT* pcbBytesRead);
USHORT DosClose(HFILE hf);
// What the last DosOpen that failed on this thread was given and why it
// failed, for one line of a diagnostic: the name in double quotes (control
// characters, quotes and backslashes escaped), a colon and the reason, e.g.
// "\"sayings.dat\": No such file or directory". Empty before any failure.
PCSZ DosDescribeOpenFailure(void);
