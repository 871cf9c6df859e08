// State of the window layer, shared by its own source files only: the
// session object that holds everything of one WinInitialize .. WinTerminate,
// and the helpers the files of the window layer share.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/look/look.h"
#include "platform/window/window.h"

namespace tv::win {

struct Window {
    HWND hwnd = 0;
    HWND parent = HWND_DESKTOP;
    HWND owner = 0;
    std::vector<HWND> children;  // bottom to top
    PFNWP proc = nullptr;
    USHORT classNum = 0;
    std::string className;  // registered classes only
    ULONG style = 0;
    USHORT id = 0;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // relative to parent (screen for top-level)
    PVOID ctlData = nullptr;
    std::shared_ptr<void> state;
    bool destroying = false;

    std::string shownText;  // the last text drawn into it (what Ctrl+C copies)
    // The first line each paint drew (a field's selection drawn over its
    // text does not count): the text as drawn and its box, window coordinates.
    std::string lineText;
    RECTL lineBox{};
    bool hasLine = false;

    // Invalid area in window coordinates.
    bool invalid = false;
    RECTL rclInvalid{};

    // Top-level windows only.
    bool topLevel = false;
    SurfaceKind kind = SurfaceKind::Main;
    SurfaceId surface = 0;
    Canvas canvas;
    bool dirty = false;
    bool hasIcon = false;
    Canvas icon;
    int disabled = 0;  // modal loops running for it
    HWND client = 0;   // frames made by WinCreateStdWindow
    HWND lastFocus = 0;
    // Main windows placed once before they were first shown (the place a
    // program gives when it has none of its own) keep to that place's rule
    // in the work area while they stay where the rule put them: a panel that
    // starts later does not cover them. `startAsked` is the place asked for,
    // read against each new work area; `startPlace` where the first reading
    // put it, `rulePlace` where the rule put it last.
    bool placedBeforeShow = false;
    bool firstPlaceOnly = false;  // and never placed by the program since
    POINTL startAsked{0, 0};
    POINTL startPlace{0, 0};
    POINTL rulePlace{0, 0};
    // The place the window manager gave when it first showed the window:
    // where the window is, but no move of the user's. `beforeMap` is where
    // the program had put it; while the window stays at `mapPlace`, the
    // program's look at its place at the end sees `beforeMap`.
    // The name window lists show for it when its text is empty (a dialog's
    // title line).
    std::string listName;
    bool mapMoved = false;
    POINTL beforeMap{0, 0};
    POINTL mapPlace{0, 0};
    // Moved by a change of resolution to keep its text on the screen: where
    // the window is, but no move of the user's either. While it stays at
    // `scalePlace`, the program's look at its place at the end sees
    // `beforeScale`.
    bool scaleMoved = false;
    POINTL beforeScale{0, 0};
    POINTL scalePlace{0, 0};
    // Asked once more for a place the window manager accepts (one that
    // refuses places off the screen), and waiting for its answer.
    bool askedAgain = false;
    bool awaitingAnswer = false;
};

struct Timer {
    HWND hwnd = 0;
    USHORT id = 0;
    uint64_t period = 0;
    uint64_t deadline = 0;
};

struct PresentationSpace {
    HWND hwnd = 0;
    RECTL clip{};  // window coordinates
    LONG backMix = BM_LEAVEALONE;
    bool paint = false;
    bool lineNoted = false;  // a line drawn through it was noted in its window
};

// Everything of one session. WinTerminate deletes it as a whole.
struct Session {
    std::unique_ptr<Backend> backend;
    Font* font = nullptr;   // see SessionFont()
    std::thread fontMaker;  // makes the font while the session starts
    HWND nextHwnd = 16;
    HPS nextHps = 1;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> zOrder;  // top-level windows, bottom to top
    struct ClassInfo {
        PFNWP proc;
        ULONG style;
    };
    std::map<std::string, ClassInfo> classes;  // registered by the program
    std::map<USHORT, PFNWP> predefined;        // built-in classes by number
    bool keyTaken = false;                     // assistive technology took the last key press (its text goes too)
    std::deque<QMSG> queue;
    std::vector<Timer> timers;
    std::map<HPS, PresentationSpace> spaces;
    HWND focus = 0;
    HWND active = 0;
    bool desktopFocus = true;  // the desktop's keyboard focus is on one of our windows
    HWND capture = 0;
    HWND mainClient = 0;   // the task-list window's client: target of close requests
    unsigned buttons = 0;  // bit n-1: button n held
    POINTL pointer{0, 0};
    // The last button press, for double clicks (input.cpp).
    struct Press {
        int button = 0;  // 0: none yet
        uint64_t time = 0;
        int x = 0, y = 0;
        bool second = false;  // it was the second press of a double click
    } lastPress;
    std::vector<InputHook> hooks;
    uint64_t quitGeneration = 0;  // bumped by every quit request
    uint64_t paintCount = 0;      // WinBeginPaint calls, to catch unvalidated paints
    int modalDepth = 0;
    std::vector<HWND> modalWindows;  // windows of the running modal loops, innermost last
};

// ---------------------------------------------------------------- session (display_session.cpp)
Session& CurrentSession();
// SessionOpen, OpenSession and CloseSession: in window.h.
// The system font of the session. It is made on a thread while the session
// and its first window start, and is waited for at its first use; without a
// usable font the process ends there with a clear sentence and exit code 1,
// before any window is shown.
Font* SessionFont();

// The desktop's theme changed: the look follows its contrast, and every
// window is painted again in it.
void FollowDesktopLook();
// The desktop's resolution changed to `dpi`: the scale factor and the
// system font follow it, and the windows are sized and laid out again.
void FollowResolution(int dpi);

// ---------------------------------------------------------------- handles (handles.cpp)
Window* WindowOf(HWND hwnd);

// ---------------------------------------------------------------- classes (classes.cpp)
// The procedure of a class name or number; 0 in `number` for named classes.
PFNWP ResolveClass(PCSZ cls, USHORT* number);

// ---------------------------------------------------------------- windows (windows.cpp)
void ShowImpl(Window* w, bool show);
HWND CreateImpl(HWND parent, PCSZ cls, PCSZ name, ULONG style, int x, int y, int cx, int cy, HWND owner, HWND behind,
                USHORT id, PVOID ctlData, SurfaceKind kind, const std::function<void(HWND)>& onHandle);

// ---------------------------------------------------------------- positions (positions.cpp)
// WinSetWindowPos; `byWorkArea` for a move that keeps a window to the work
// area (see Window), which leaves it following.
BOOL SetWindowPosImpl(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs,
                      bool byWorkArea);
RECTL RectInTop(const Window* w);
// Visible part of a window in its top-level window's coordinates.
RECTL VisibleInTop(const Window* w);
// Visible itself and all its ancestors, and not being destroyed.
bool Showing(const Window* w);
// Places a frame's client inside the frame's border.
void LayoutFrame(Window* frame);
// Window origin in its top-level window's coordinates (lower-left origin).
POINTL OffsetInTop(const Window* w);
// Screen position of a window's origin.
POINTL ScreenOrigin(const Window* w);
// Converts a rectangle in a window's coordinates to its top-level canvas.
PixRect ToPixels(const Window* w, const RECTL& rcl);
// Visible part of a window, in its own coordinates (clipped by ancestors).
RECTL VisibleRect(const Window* w);

// ---------------------------------------------------------------- focus (focus.cpp)
// Raises and activates a top-level window, giving the focus to its last
// focused window (or its client).
void Activate(Window* top);
void SetFocusImpl(HWND hwnd);
// The desktop gave the keyboard focus to one of our windows, or took it away.
void NoteDesktopFocus(bool has);

// ---------------------------------------------------------------- painting (painting.cpp)
PresentationSpace* FindPS(HPS hps);
HPS NewPS(HWND hwnd, const RECTL& clip, bool paint);
// Marks a window's area (window coordinates) invalid, with everything painted
// over it in the same top-level window.
void Invalidate(Window* w, const RECTL& rcl);
void InvalidateAll(Window* w);
void PresentDirty();
// After a screen change: windows that follow the work area go to their
// place in the new one; others that the change left mostly off every
// monitor come back onto one.
void RescueWindows();
// After a change of resolution from the font `before` to `after` (the
// scale factor set already): main windows take the size of their text in
// the new font, keeping their lower-left corner where their text stays on
// the screen, and every window is told (TVM_LOOKCHANGED) and painted again.
void RescaleWindows(const Font& before, const Font& after);
// Tells every window that the look changed (TVM_LOOKCHANGED) and paints it
// again.
void TellLookChanged(bool resolution);
// The first window that needs painting, parents before children.
Window* FindPaint();

// ---------------------------------------------------------------- input (input.cpp)
void ProcessEvent(const InputEvent& ev);
// Notes where the pointer is and, for a press or release of button 1 to 3,
// which buttons are held (also while tracking takes the events).
void NotePointer(const InputEvent& ev);

// ---------------------------------------------------------------- timers (timers.cpp)
Timer* DueTimer(uint64_t now);
uint64_t NextDeadline();
void RemoveTimersOf(HWND hwnd);

// ---------------------------------------------------------------- queue (queue.cpp)
QMSG MakeMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Next message for a loop: Quit at WM_QUIT (the program's loop only; a
// `modal` loop passes over it and leaves it queued), Aborted when a quit
// request newer than `abortAfterGen` came, Done as soon as `done` (when
// given) holds, e.g. after an input hook.
enum class Next { Message, Quit, Aborted, Done };
Next NextMessage(QMSG* q, bool modal, uint64_t abortAfterGen, const std::function<bool()>* done = nullptr);

// ---------------------------------------------------------------- signals (signals.cpp)
// Blocks the quit signals in this thread and every thread made after it
// (the backend's too), so that only the signal thread takes them.
void BlockQuitSignals();
void StartSignalThread();
void StopSignalThread();
// Called by the loop when it takes up a quit request from the backend.
void QuitTakenUp();

// The desktop moved a top-level window to (x, y) when it first showed it
// (rescue.cpp): where it is from now on, but no move of the user's.
void PlacedAtMap(Window* w, int x, int y);
// After such a move: a window at its first place that the window manager
// kept from a place partly off the screen asks once for the nearest place
// on the screen instead (some refuse negative positions and put the window
// anywhere).
void AskAgainOnScreen(Window* w);

// A window at its first place, kept to the work area (see Window): placed
// only once by the program, and where the rule put it last (a window manager
// that moves it away ends that; one that moves it there and back does not).
inline bool FollowsWorkArea(const Window* w) {
    return w->firstPlaceOnly && w->x == w->rulePlace.x && w->y == w->rulePlace.y;
}

// Rect helpers.
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
    RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
            std::min(a.yTop, b.yTop)};
    if (r.xRight < r.xLeft) r.xRight = r.xLeft;
    if (r.yTop < r.yBottom) r.yTop = r.yBottom;
    return r;
}
inline bool IsEmpty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

}  // namespace tv::win
