// The seam between the window layer and the outside world: what a display
// device must do. It shows top-level surfaces (created, placed, shown,
// raised, destroyed) with the pixels the window layer composed for them,
// and the move outline; it reports input as InputEvents (presses with their
// time and place, keys, text, moves and exposures by the desktop) and waits
// for them until a deadline; it tells the screen, the monitors, the work
// area and the resolution, and it carries the pointer and the selections.
// It decides nothing: double clicks and placement are the window layer's,
// the look and the choice of the font look/'s. Screen coordinates here have
// their origin at the lower-left corner, y upwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

#include "platform/api.h"
#include "platform/graphics/canvas.h"

namespace tv {

using SurfaceId = uint32_t;

enum class SurfaceKind {
    Main,        // the program's frame window (thin border drawn by the platform)
    Dialog,      // a dialog window, modal to its owner
    MessageBox,  // a message box, modal to its owner
    Track,       // a backend's own surface for the move outline (showOutline)
};

struct ScreenRect {
    int x = 0;  // lower-left corner
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ScreenRect&) const = default;
};

enum class Selection {
    Clipboard,  // what Ctrl+C / Ctrl+V copy and paste
    Primary,    // the text last selected, pasted with the middle button
};

// Keys and typed characters: every key press and release is one Key event
// (KC_VIRTUALKEY and vk for keys with a virtual key, Space and Enter
// included). Characters typed without Ctrl or Alt arrive once, as Text, and
// their Key events carry no KC_CHAR; a character key pressed with Ctrl or
// Alt comes as a Key event with KC_CHAR and ch (and no Text). So an entry
// field inserts Text only and never types a character twice.
struct InputEvent {
    enum class Type {
        None,
        ButtonDown,         // button, time
        ButtonUp,           // button
        Motion,             // pointer moved
        Key,                // vk/ch/kc: one press or release, kc holds KC_* flags incl. KC_KEYUP
        Text,               // text typed (UTF-8 bytes) for entry fields
        CloseRequest,       // the desktop asks the surface to close (task list, window manager)
        Expose,             // x, y, w, h: the part to redraw, in the surface's own
                            // coordinates (lower-left origin); w == 0: all of it
        Moved,              // the desktop moved the surface: x, y its new lower-left
                            // corner on the screen, w, h its size
        ScreenChanged,      // screen size, monitors, work area or resolution changed
        ContextMenu,        // the keyboard's context-menu key: like a button-2 press
                            // on the window with the focus
        Quit,               // the process was asked to end (signal)
        FocusChanged,       // the desktop's keyboard focus moved: surface is the one
                            // of ours that has it now, 0 when none of ours has it
        ResolutionChanged,  // the desktop's resolution changed: x holds the new
                            // dots per inch (what dpi() tells from now on)
    };
    Type type = Type::None;
    SurfaceId surface = 0;  // the surface the event belongs to (0: none / pointer owner)
    int x = 0;              // pointer position in screen coordinates
    int y = 0;
    int w = 0;  // Expose, Moved
    int h = 0;
    int button = 0;  // 1 left, 2 right, 3 middle
    // ButtonDown: when it happened, in milliseconds of the device's own
    // clock (0: now); the window layer tells double clicks by it.
    uint64_t time = 0;
    // Moved: the place (and size) the desktop gave when it first showed the
    // surface, not a move made later (a user's drag, another program's).
    bool atMap = false;
    // Moved, with atMap: the desktop has finished placing it; x, y, w, h are
    // where it put it.
    bool mapDone = false;
    USHORT kc = 0;  // KC_* flags for Key
    USHORT vk = 0;  // VK_* for virtual keys, 0 otherwise
    USHORT ch = 0;  // character for character keys
    // Key, for assistive technology: the desktop's key symbol (an X keysym)
    // and hardware key code, 0 when unknown; a press's text is in `text`.
    unsigned long keysym = 0;
    unsigned scancode = 0;
    std::string text;
};

// An extra source of events the backend's wait watches besides its own
// (the accessibility bridge's main context), so that waiting stays one
// blocking poll.
struct WaitSource {
    virtual ~WaitSource() = default;
    // Adds fds to watch; may lower timeoutMs (-1 = none).
    virtual void prepare(std::vector<struct pollfd>& fds, int& timeoutMs) = 0;
    // Called after the poll returned (with the same fds, revents filled in).
    virtual void dispatch(const std::vector<struct pollfd>& fds) = 0;
};

// A display backend, in the manner of a video driver table: the entries
// above the optional ones must be given; the optional ones have defaults
// that are right for a backend without the feature.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;

    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
    // Monotonic milliseconds; the headless backend's clock is virtual.
    virtual uint64_t nowMs() = 0;

    virtual SurfaceId createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                                    const std::string& title) = 0;
    virtual void destroySurface(SurfaceId id) = 0;
    virtual void setSurfaceRect(SurfaceId id, const ScreenRect& rect) = 0;
    virtual void showSurface(SurfaceId id, bool show) = 0;
    virtual void raiseSurface(SurfaceId id) = 0;
    // Shows the surface's pixels (canvas size equals the surface size).
    virtual void present(SurfaceId id, const Canvas& pixels) = 0;
    virtual void setIcon(SurfaceId id, const Canvas& argbIcon) = 0;
    // The move outline: a frame `thickness` pixels wide along the inside of
    // `rect`, in `argb`, above every surface, keeping what it covers. There
    // is one: a second call moves or changes it, hideOutline removes it.
    virtual void showOutline(const ScreenRect& rect, uint32_t argb, int thickness) = 0;
    virtual void hideOutline() = 0;

    // Waits for the next input event until `deadlineMs` (nowMs() scale;
    // UINT64_MAX waits forever). Returns false when the deadline passed first.
    virtual bool waitEvent(InputEvent& ev, uint64_t deadlineMs) = 0;
    // Makes a waiting waitEvent return a Quit event; async-signal-safe.
    virtual void requestQuit() = 0;

    virtual POINTL pointerPos() = 0;
    virtual void setPointerPos(int x, int y) = 0;
    virtual void capturePointer(bool capture) = 0;
    // Reads at most `maxBytes` of a selection's text. False when the read
    // failed (no owner, refused, no answer in time); `out` is then untouched.
    virtual bool readSelection(Selection which, size_t maxBytes, std::string* out) = 0;

    // ---------------------------------------------------------------- optional
    // The screen's resolution in dots per inch; the system font's 10 points
    // are measured in it.
    virtual int dpi() const { return 96; }
    // Whether the backend tells where the desktop's keyboard focus is
    // (FocusChanged events); without that the program counts as focused.
    virtual bool tellsFocus() const { return false; }
    // The desktop's theme, by name ("" when it tells none), as toolkits read
    // it; a name with "HighContrast" asks for the high-contrast look.
    virtual std::string themeName() const { return {}; }
    // The part of the screen not taken by panels, and the monitors.
    virtual ScreenRect workArea() const { return {0, 0, screenWidth(), screenHeight()}; }
    virtual std::vector<ScreenRect> monitors() const { return {{0, 0, screenWidth(), screenHeight()}}; }
    // The work area of each monitor, in the order of monitors(), where the
    // backend knows them apart (docks' struts on one monitor); empty: the
    // one work area clipped to each monitor.
    virtual std::vector<ScreenRect> workAreas() const { return {}; }
    // Extra sources that waitEvent watches too; a source that had something
    // to do makes waitEvent return a None event.
    virtual void addWaitSource(WaitSource*) {}
    virtual void removeWaitSource(WaitSource*) {}
    // The AT-SPI bus address the display announces to assistive technology
    // (X11: the root window's AT_SPI_BUS property), "" when it announces none;
    // no value at all for a backend that shows nothing on a desktop.
    virtual std::optional<std::string> accessibilityBus() const { return std::nullopt; }
    // Offers `text` on the clipboard (and keeps it for a clipboard manager).
    virtual void setClipboardText(const std::string&) {}
    // Offers `text` as the primary selection (what a middle click elsewhere
    // pastes) until another program takes it, as selected text is on X.
    virtual void setPrimaryText(const std::string&) {}
    // The surface keeps what it covers (WS_SAVEBITS): when it goes, what lay
    // below shows again as it was, without being painted again.
    virtual void setSavesUnder(SurfaceId, bool) {}
    // Hands the move that a button-1 drag starts to the desktop, for a
    // device on which the desktop alone places windows (and the program
    // never learns where they are); false when the window layer tracks
    // the move itself.
    virtual bool moveByDesktop() { return false; }
    // Whether the desktop alone places the windows, never saying where they
    // are nor taking a place from the program (xdg toplevels): a move by
    // keys cannot be made there.
    virtual bool desktopPlacesWindows() const { return false; }
    // The size of the desktop's own unit of place and size in our pixels,
    // in 120ths: 120 where the desktop counts in our pixels (X11); the
    // scale where it counts in logical pixels (Wayland), as what assistive
    // technology is told must be.
    virtual int desktopScale120() const { return 120; }
};

}  // namespace tv
