// The seam between the window manager and the outside world. The window
// manager composes each top-level window (with its children) into a Canvas and
// hands it to the backend; the backend turns device input into InputEvents.
// Screen coordinates here have their origin at the lower-left corner, y upwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/api.h"
#include "platform/graphics/canvas.h"

namespace tv {

using SurfaceId = uint32_t;

enum class SurfaceKind {
    Main,        // the program's frame window (thin border drawn by the platform)
    Dialog,      // a dialog window, modal to its owner
    MessageBox,  // a message box, modal to its owner
    Track,       // the outline shown while WinTrackRect runs
};

struct ScreenRect {
    int x = 0;  // lower-left corner
    int y = 0;
    int w = 0;
    int h = 0;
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
        ButtonDown,    // button, clicks (2 for the second press of a double click)
        ButtonUp,      // button
        Motion,        // pointer moved
        Key,           // vk/ch/kc: one press or release, kc holds KC_* flags incl. KC_KEYUP
        Text,          // text typed (UTF-8 bytes) for entry fields
        CloseRequest,  // the desktop asks the surface to close (task list, window manager)
        Expose,        // the surface must be redrawn
        Quit,          // the process was asked to end (signal)
        Answer,        // headless only: answer the topmost message box with `answer`
    };
    Type type = Type::None;
    SurfaceId surface = 0;  // the surface the event belongs to (0: none / pointer owner)
    int x = 0;              // pointer position in screen coordinates
    int y = 0;
    int button = 0;  // 1 left, 2 right, 3 middle
    int clicks = 1;
    USHORT kc = 0;   // KC_* flags for Key
    USHORT vk = 0;   // VK_* for virtual keys, 0 otherwise
    USHORT ch = 0;   // character for character keys
    USHORT answer = 0;
    std::string text;
};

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

    // Waits for the next input event until `deadlineMs` (nowMs() scale;
    // UINT64_MAX waits forever). Returns false when the deadline passed first.
    virtual bool waitEvent(InputEvent& ev, uint64_t deadlineMs) = 0;
    // Makes a waiting waitEvent return a Quit event; async-signal-safe.
    virtual void requestQuit() = 0;

    virtual POINTL pointerPos() = 0;
    virtual void setPointerPos(int x, int y) = 0;
    virtual void capturePointer(bool capture) = 0;
    virtual std::string clipboardText() = 0;
};

// Backend factories. CreateSdlBackend returns nullptr with a clear sentence in
// `error` when no display can be opened.
std::unique_ptr<Backend> CreateSdlBackend(std::string* error);
std::unique_ptr<Backend> CreateHeadlessBackend();

}  // namespace tv
