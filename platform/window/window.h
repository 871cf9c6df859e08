// The window layer's entries for the layers above it (controls, dialogs,
// message boxes, accessibility): what they read and set on windows, focus,
// modal loops and drawing. The program never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/display/backend.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/window/placement.h"

namespace tv {

// Sent to every window, parents before children, when the look changed
// while it is up: mp1 TRUE when the resolution changed (the scale factor
// and the system font), FALSE when only the colours did. A dialog lays
// itself out again; a control renews what it keeps drawn (an icon).
constexpr USHORT TVM_LOOKCHANGED = 0x0F04;

// ---------------------------------------------------------------- session
// The backend and font of the running session; nullptr outside
// WinInitialize/WinTerminate.
Backend* CurrentBackend();
Font* SystemFont();
// Monotonic milliseconds of the session (virtual on the headless backend).
uint64_t NowMs();
// Whether the desktop alone places the top-level windows and never tells
// where they are (Wayland without layer surfaces): the places the window
// layer records are then the program's wish, not where they are shown.
bool DesktopPlacesWindows();
// The desktop's unit of place and size in our pixels, in 120ths (see
// Backend::desktopScale120); 120 without a session.
int DesktopScale120();
// Reads at most `maxBytes` of the desktop's clipboard (or primary
// selection) text; false, with `out` untouched, when the read failed.
bool ClipboardText(Selection which, size_t maxBytes, std::string* out);
// Puts text on the desktop's clipboard (drawing bytes, offered as UTF-8).
void CopyToClipboard(std::string_view drawingBytes);
// Makes text just selected the desktop's primary selection (drawing bytes).
void OfferPrimarySelection(std::string_view drawingBytes);
// The monitors and their work areas now (see placement.h), a work area
// that leaves less than needW x needH counting as absurd.
std::vector<place::Monitor> CurrentMonitors(int needW = 1, int needH = 1);
// Where the main window that `hwnd` belongs to is on the screen (the
// session's main window for HWND_DESKTOP or a window that is gone).
ScreenRect MainWindowRect(HWND hwnd);
// The name that window lists show for a top-level window whose text is
// empty; takes effect when it is first shown.
void SetListName(HWND hwnd, const std::string& name);

// ---------------------------------------------------------------- classes
// Registers a built-in class by number (WC_BUTTON_NUM ...) for the open
// session; a later registration of the same number replaces the earlier one.
bool RegisterPredefinedClass(USHORT number, PFNWP proc);
// The procedure of a built-in class, or nullptr.
PFNWP PredefinedClassProc(USHORT number);
// The class-name pointer that stands for a predefined class number.
inline PCSZ ClassFromNumber(USHORT number) {
    return reinterpret_cast<PCSZ>(static_cast<uintptr_t>(0xFFFF0000u | number));
}
// The predefined class number a class-name pointer stands for, or 0.
USHORT ClassNumberOf(PCSZ pszClass);

// ---------------------------------------------------------------- windows
bool IsWindow(HWND hwnd);
ULONG WindowStyle(HWND hwnd);
void SetWindowStyle(HWND hwnd, ULONG style);  // no repaint, no show/hide
USHORT WindowId(HWND hwnd);
USHORT WindowClassNumber(HWND hwnd);  // 0 for registered (named) classes
HWND WindowParent(HWND hwnd);         // HWND_DESKTOP for top-level windows
HWND WindowOwner(HWND hwnd);
std::vector<HWND> WindowChildren(HWND hwnd);  // bottom to top (creation order)
bool IsTopLevel(HWND hwnd);
HWND TopLevelOf(HWND hwnd);  // the top-level ancestor (itself when top-level)
// Visible itself and all its ancestors.
bool IsWindowShowing(HWND hwnd);
std::string WindowText(HWND hwnd);
// Position relative to the parent (screen for top-level windows) and size.
bool WindowRect(HWND hwnd, RECTL* rcl);
// The topmost visible child of `parent` at (x, y) in parent coordinates, or
// NULLHANDLE. Only direct children are searched.
HWND ChildWindowAt(HWND parent, LONG x, LONG y);
// The deepest visible window of the top-level `top` at (x, y) in `top`'s
// coordinates (`top` itself when no child covers the point).
HWND WindowAt(HWND top, LONG x, LONG y);
// Replaces the window procedure; returns the previous one.
PFNWP SetWindowProc(HWND hwnd, PFNWP proc);
PFNWP WindowProc(HWND hwnd);
// The pCtlData passed at creation.
PVOID WindowCtlData(HWND hwnd);
// Per-window state of a control or dialog, released when the window goes.
void SetWindowState(HWND hwnd, std::shared_ptr<void> state);
void* WindowState(HWND hwnd);
// Creates a top-level window with a surface of the given kind (WinCreateWindow
// with HWND_DESKTOP as parent picks Dialog for FS_DLGBORDER frames, else Main).
HWND CreateTopLevelWindow(SurfaceKind kind, PCSZ pszClass, PCSZ pszName, ULONG flStyle, const RECTL& screenRect,
                          HWND hwndOwner, USHORT id, PVOID pCtlData);
SurfaceId WindowSurface(HWND hwnd);
// The client of a frame made by WinCreateStdWindow, or NULLHANDLE.
HWND FrameClient(HWND hwndFrame);  // of its top-level window; 0 before first show
// The surface kind of a window's top-level window.
SurfaceKind WindowSurfaceKind(HWND hwnd);
// The name a registered class was registered under ("" for predefined classes).
std::string WindowClassName(HWND hwnd);
// Every top-level window, in the order they were made.
std::vector<HWND> TopLevelWindows();
// The client of the window in the task list (the main window), or 0.
HWND TaskListClient();
// True when a modal loop keeps input from the window's top-level window.
bool InputBlocked(HWND hwnd);
// Frame border thickness for a frame style (FS_BORDER 1, FS_DLGBORDER dialog frame).
int FrameBorderWidth(ULONG frameStyle);

// The line of text the window's last paint drew first (its own text, not
// a part drawn over it): the bytes and each character's cell in window
// coordinates, in logical order. False when it drew none.
bool DrawnCharacterCells(HWND hwnd, std::string* text, std::vector<RECTL>* cells);

// ---------------------------------------------------------------- focus, input
HWND FocusWindow();
HWND ActiveWindow();  // the active top-level window
// Whether the desktop gives the keyboard focus to one of the program's
// windows (always, on a backend that does not tell).
bool HasDesktopFocus();
// Routes pointer input to `hwnd` regardless of position (NULLHANDLE releases).
void SetCapture(HWND hwnd);
HWND CaptureWindow();
// Is button 1 (2, 3) held, as of the input processed so far.
bool ButtonDown(int button);
// Pointer position in screen coordinates.
POINTL PointerPos();

// A WM_CHAR that asks to copy: Ctrl+C or Ctrl+Insert pressed, without Alt
// or Shift.
bool IsCopyKey(MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------- modal loops
// Runs the message loop until `done()` is true (checked after every message).
// Input to the owner's top-level window is blocked meanwhile; timers and
// paints of every window go on. A WM_QUIT in the queue (the dialog's Close, a
// close from the task list) does not end it: it stays there, and the messages
// behind it are still handled, until the program's own loop takes it. Returns
// false when the loop ended for another reason: a quit signal that arrived
// while it ran, which asks the process to end now. `preDispatch` may take a
// message before it is dispatched (return true: consumed).
bool RunModalLoop(HWND hwndModal, const std::function<bool()>& done,
                  const std::function<bool(QMSG&)>& preDispatch = {});
// Raw input seen before it becomes messages (used by rectangle tracking);
// return true to consume the event. Hooks nest; the newest is asked first.
using InputHook = std::function<bool(const InputEvent&)>;
void PushInputHook(InputHook hook);
void PopInputHook();

// ---------------------------------------------------------------- drawing
// PS helpers; rectangles and points in the PS window's coordinates, all
// clipped to the PS.
void FillRectArgb(HPS hps, const RECTL& rcl, uint32_t argb);
void FrameRect(HPS hps, const RECTL& rcl, int thickness, uint32_t argb);
void FillHalftone(HPS hps, const RECTL& rcl, uint32_t argb);   // every other pixel
void DrawImage(HPS hps, LONG x, LONG y, const Canvas& image);  // (x, y) lower-left
// One line of text with its left edge at x and its baseline at y.
void DrawTextArgb(HPS hps, LONG x, LONG baselineY, std::string_view text, uint32_t argb);
HWND WindowOfPS(HPS hps);
// The PS's clip rectangle in window coordinates.
RECTL ClipOfPS(HPS hps);

}  // namespace tv

namespace tv::win {

// ---------------------------------------------------------------- session
// For WinInitialize and WinTerminate (platform/platform_session.cpp), which wire the
// layers together around the window layer's session.
bool SessionOpen();  // inside WinInitialize .. WinTerminate
// Opens the session: backend, font, signal thread. Without a display the
// process ends with a clear sentence on stderr and exit code 1.
void OpenSession();
bool CloseSession();
// Whether the next WinGetMsg has something without waiting: a message in the
// queue, or a window that waits for its paint.
bool WorkPending();

}  // namespace tv::win
