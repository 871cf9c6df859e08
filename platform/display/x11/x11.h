// The native X11 backend, shared by its source files only. Start reading at
// backend.cpp (set-up and the wait); events.cpp turns X events into ours,
// keyboard.cpp does keys and XIM, windows.cpp the top-level windows and their
// properties, framebuffer.cpp the pixels, selections.cpp the clipboard and
// screens.cpp the monitors, work area and resolution.
//
// Our screen coordinates have their origin at the lower-left corner, y up;
// X's at the top-left, y down.
#pragma once

// The seam first: Xlib's macros (None, Expose ...) would clash with its names.
#include "platform/display/backend.h"
#include "platform/display/keys.h"
#include "platform/display/wait.h"
#include "platform/display/x11/screen_parse.h"
#include "platform/display/x11/selection_text.h"

namespace tv::x11 {
constexpr InputEvent::Type kExposeEvent = InputEvent::Type::Expose;  // before Xlib's macro
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/x11/xsettings.h"

namespace tv::x11 {

struct Atoms {
    Atom WM_PROTOCOLS, WM_DELETE_WINDOW, WM_STATE, UTF8_STRING, TEXT, TARGETS, INCR, CLIPBOARD, CLIPBOARD_MANAGER,
        SAVE_TARGETS, MULTIPLE, TV_SELECTION, TV_SAVE, NET_WM_NAME, NET_WM_ICON_NAME, NET_WM_PID, NET_WM_PING,
        NET_WM_ICON, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_NORMAL, NET_WM_WINDOW_TYPE_DIALOG, NET_WM_STATE,
        NET_WM_STATE_SKIP_TASKBAR, NET_WM_STATE_SKIP_PAGER, NET_WM_STATE_MODAL, NET_WM_STATE_ABOVE, NET_ACTIVE_WINDOW,
        NET_WORKAREA, NET_CURRENT_DESKTOP, NET_SUPPORTING_WM_CHECK, NET_WM_STRUT, NET_WM_STRUT_PARTIAL,
        NET_WM_USER_TIME, MOTIF_WM_HINTS;
    void intern(Display* d);
};

struct Surface {
    SurfaceId id = 0;  // its key in the backend's map
    SurfaceKind kind = SurfaceKind::Main;
    ScreenRect rect;  // where we believe it is (our coordinates)
    SurfaceId owner = 0;
    std::string title;
    Window win = 0;                    // every kind but Track
    Window outline[4] = {0, 0, 0, 0};  // Track: four thin override-redirect windows
    int outlineWidth = 1;
    unsigned long outlinePixel = 0;
    XIC xic = nullptr;
    bool visible = false;
    bool mapped = false;
    bool swallowExpose = false;  // the exposure of our own map: pixels only
    bool ownTaskEntry = false;   // a message box whose owner is hidden
    // The last presented picture, kept by the server in a pixmap of the
    // window's depth and copied back after exposures (no copy of it here).
    Pixmap shown = 0;
    int shownW = 0, shownH = 0;
    bool havePixels = false;
    // Exposure being gathered (X coordinates within the window).
    bool exposing = false;
    bool exposedByOthers = false;  // some of it was not under our tracking outline
    int exL = 0, exT = 0, exR = 0, exB = 0;
    bool savesUnder = false;  // the outline, and windows with WS_SAVEBITS
    // Where such windows of ours have lain over this one (X coordinates
    // within it): the exposures they leave there are put back from `shown`
    // and nothing is painted again.
    Region underOurs = nullptr;
    // The last two places (X top-left) the window was known at: what lay off
    // the screen at either is exposed when a move brings it on, and those
    // pixels are ours too.
    std::pair<int, int> placeBefore{0, 0}, placeNow{0, 0};
    // Places (X top-left) we asked for and the server has not yet confirmed.
    std::deque<std::pair<int, int>> pendingMoves;
    // The window manager's frame around it (the child of the root it lies
    // in), watched for moves; 0 while it is a child of the root itself.
    Window frame = 0;
    // Exposed once. What the window manager does as it first shows the
    // window (moves, a size, passing places on the way) comes in a burst;
    // once it has been quiet for kSettleMs the window is where it put it,
    // and moves after that are the user's or another program's.
    bool shownOnce = false;
    uint64_t quietSince = 0;
    bool settled = false;
    bool placedAtMap = false;  // it moved it meanwhile
};

class X11Backend final : public Backend {
public:
    ~X11Backend() override;
    bool init(std::string* error);

    const char* name() const override { return "x11"; }
    int screenWidth() const override { return screenW_; }
    int screenHeight() const override { return screenH_; }
    int dpi() const override { return dpi_; }
    bool tellsFocus() const override { return true; }
    std::string themeName() const override;
    ScreenRect workArea() const override;
    std::vector<ScreenRect> monitors() const override;
    std::vector<ScreenRect> workAreas() const override;
    uint64_t nowMs() override;

    SurfaceId createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                            const std::string& title) override;
    void destroySurface(SurfaceId id) override;
    void setSurfaceRect(SurfaceId id, const ScreenRect& rect) override;
    void showSurface(SurfaceId id, bool show) override;
    void raiseSurface(SurfaceId id) override;
    void present(SurfaceId id, const Canvas& pixels) override;
    void setIcon(SurfaceId id, const Canvas& argbIcon) override;
    void showOutline(const ScreenRect& rect, uint32_t argb, int thickness) override;
    void hideOutline() override;

    bool waitEvent(InputEvent& ev, uint64_t deadlineMs) override;
    void requestQuit() override;
    void addWaitSource(WaitSource* s) override;
    void removeWaitSource(WaitSource* s) override;
    std::optional<std::string> accessibilityBus() const override;

    POINTL pointerPos() override;
    void setPointerPos(int x, int y) override;
    void capturePointer(bool capture) override;
    bool readSelection(Selection which, size_t maxBytes, std::string* out) override;
    void setClipboardText(const std::string& text) override;
    void setPrimaryText(const std::string& text) override;
    void setSavesUnder(SurfaceId id, bool on) override;

private:
    // events.cpp
    void translate(XEvent& e);
    void onButton(const XButtonEvent& b, bool press);
    void onMotion(XEvent& e);
    void onConfigure(Surface& s, const XEvent& e);
    void onExpose(Surface& s, const XExposeEvent& x);
    void onClientMessage(const XClientMessageEvent& c);
    void onRootProperty(Atom a);
    // The desktop's keyboard focus came to surface `id` of ours (0: left us).
    void noteFocus(SurfaceId id);
    // keyboard.cpp
    void openInputMethod();
    // Opens the input method at the first key (it reads the locale's compose
    // table: about ten milliseconds and 0.6 MB that most runs never need).
    void needInputMethod();
    void createInputContext(Surface& s);
    void onKey(Surface* s, XKeyEvent& k);
    // windows.cpp
    void setProperties(Surface& s);
    void setTaskEntry(Surface& s, bool own);
    void setPlaceHints(Surface& s);
    void placeOutline(Surface& s);
    void noteUnder(const Surface& top);
    void oursGone();
    void forgetUnderOurs();
    void notePlace(Surface& s, int x, int y);
    // Tells, once for each window, when what the window manager did as it
    // first showed the window is over; the time until the next such news.
    int noteSettled();
    static constexpr uint64_t kSettleMs = 400;
    bool wasOffScreen(const Surface& s, const XExposeEvent& x) const;
    void focusWithoutWindowManager(Window w);
    void activate(Window w);
    void mapAndWait(Surface& s);
    // framebuffer.cpp
    void putPixels(Surface& s, int x, int y, int w, int h);
    // selections.cpp
    void onSelectionRequest(const XSelectionRequestEvent& r);
    void onSelectionClear(const XSelectionClearEvent& c);
    // Our text for CLIPBOARD or PRIMARY (nullptr for another selection).
    std::optional<std::string>* offerOf(Atom selection);
    void offer(Atom selection, const std::string& text);
    void saveClipboardForManager();
    bool waitForWindowEvent(Window w, int type, XEvent* out, uint64_t deadlineMs);
    ReplyType replyType(Atom type) const;
    bool readIncremental(Window req, size_t maxBytes, uint64_t deadline, std::string* data, ReplyType* type);
    // screens.cpp
    void readScreens();
    void readDpi();
    // xsettings_read.cpp: the desktop's XSETTINGS, and the resolution from
    // them or else from the resources.
    void readXSettings();
    void updateDpi();
    // updateDpi, telling a new resolution to the window layer.
    void followDpi();
    // A change of the settings or of their manager: true when it was one.
    bool onXSettingsEvent(const XEvent& e);
    void readWorkArea();
    // Without a published work area, docks' struts make it: their windows
    // coming and going (and their strut properties) are watched then.
    void watchDocks(bool watch);
    void readStruts(bool watchStruts);
    void onRootChild(const XEvent& e);
    bool windowManagerRunning();

    Surface* find(SurfaceId id);
    Surface* surfaceOfWindow(Window w);
    Surface* surfaceOfFrame(Window frame);
    void onReparent(Surface& s, const XEvent& e);
    // Our rectangle as X's top-left position, and back.
    int xTop(const ScreenRect& r) const { return r.x; }
    int yTop(const ScreenRect& r) const { return screenH_ - (r.y + r.h); }
    POINTL fromRoot(int rx, int ry) const { return {LONG(rx), LONG(screenH_ - 1 - ry)}; }
    POINTL pointerOn(const Surface* s, Window w, int x, int y, int rx, int ry) const;
    void push(const InputEvent& e) { pending_.push_back(e); }

    Display* dpy_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    bool fastPixels_ = false;  // canvas words are the server's pixels as they are
    GC copyGc_ = nullptr;      // copies from `shown` without exposure events
    Atoms a_{};
    Window helper_ = 0;  // unmapped: selection owner and requestor

    int screenW_ = 0, screenH_ = 0;
    int dpi_ = 96;
    bool dpiStale_ = false;  // RESOURCE_MANAGER changed since it was read
    Atom xsettingsSelection_ = 0, xsettingsProperty_ = 0, xsettingsManager_ = 0;
    Window xsettingsOwner_ = 0;
    XSettings xsettings_;
    std::vector<ScreenRect> monitors_;
    bool haveWorkArea_ = false;
    ScreenRect workArea_;
    bool watchingDocks_ = false;
    std::vector<Strut> struts_;  // of the docks mapped now
    ScreenRect strutArea_;       // the work area from struts, read when they change
    bool randr_ = false;
    int randrEvent_ = 0;

    std::map<SurfaceId, Surface> surfaces_;
    // When the last such window went (0 while one is shown): exposures for a
    // while after are still of its making, as a window manager takes its
    // frame away in its own time.
    uint64_t oursGoneMs_ = 0;
    SurfaceId nextId_ = 1;
    std::deque<InputEvent> pending_;
    SurfaceId outline_ = 0;  // the move outline's surface, 0 while none is up
    SurfaceId focused_ = 0;  // the surface with the desktop's keyboard focus, as last told
    Canvas programIcon_;     // the main window's icon, also shown by lone message boxes

    // Input state.
    Time lastTime_ = CurrentTime;
    std::pair<Time, Window> lastPing_{CurrentTime, None};  // the last ping answered
    Window grabbed_ = 0;
    XIM xim_ = nullptr;
    bool imTried_ = false;
    KeyTranslator keys_;

    // Selections.
    // What we offer while we own CLIPBOARD, and PRIMARY (text selected in a
    // field); none while another program owns it.
    std::optional<std::string> clipboard_, primary_;

    EventWait wait_;
};

}  // namespace tv::x11
