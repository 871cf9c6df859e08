// The Wayland backend, shared by its source files only. backend.cpp connects,
// binds the globals, keeps the outputs and runs the one wait; surfaces.cpp
// shows the surfaces (layer surfaces where the compositor has the layer
// shell, xdg toplevels elsewhere) from shared-memory buffers; input.cpp turns
// pointer and keyboard events into ours.
//
// Our coordinates are those of the buffers: an output of scale 2 is twice
// its logical size, and the resolution is 96 dots per inch times the scale,
// so the program draws sharp at any integer scale. The origin is the
// lower-left corner of the outputs' bounding box, y up.
//
// The scale is one for the whole program, in 120ths (scale120_). It starts
// at the largest integer scale of the outputs. Where the compositor offers
// the viewporter and fractional scale, every surface has a viewport (its
// buffer at buffer scale 1, the destination its logical size) and the
// program follows the scale the compositor prefers for the main window:
// the screen in our pixels grows or shrinks, the places stay in our pixels,
// and the resolution changes as with Xft.dpi on X11, so that the font,
// dialog units, borders and marks follow. The other surfaces draw at that
// same scale. Without those protocols the scale stays the integer one and
// buffers carry it as their buffer scale.
#pragma once

#include "platform/display/backend.h"
#include "platform/display/keys.h"
#include "platform/display/wait.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "primary-selection-unstable-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace tv::wl {

class WaylandBackend;

struct Output {
    WaylandBackend* backend = nullptr;
    uint32_t name = 0;  // the registry's
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;  // the logical position, where offered
    int x = 0, y = 0;                     // logical position, top-left origin
    int modeW = 0, modeH = 0;             // current mode, pixels
    int logicalW = 0, logicalH = 0;       // from xdg-output, where offered
    int scale = 1;
    bool done = false;
    ScreenRect rect;  // in our coordinates, from readScreens
    // The logical size: xdg-output's where told (a fractional scale shows
    // in it only), else the mode over the integer scale.
    int logicalWidth() const { return logicalW > 0 ? logicalW : modeW / scale; }
    int logicalHeight() const { return logicalH > 0 ? logicalH : modeH / scale; }
};

// One shared-memory buffer of a surface.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int w = 0, h = 0;
    uint32_t format = 0;
    bool busy = false;
};

class WaylandBackend;

// What a role object's listener is given: the surface by id.
struct Ref {
    WaylandBackend* backend;
    SurfaceId id;
};

struct Surface {
    SurfaceId id = 0;
    SurfaceKind kind = SurfaceKind::Main;
    ScreenRect rect;  // our coordinates
    SurfaceId owner = 0;
    std::string title;
    bool visible = false;
    // The role objects, there while the surface is shown.
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;               // where the compositor has the viewporter
    wp_fractional_scale_v1* fractional = nullptr;  // and fractional scale
    Output* on = nullptr;                          // a layer surface's output
    bool configured = false;                       // the first configure came: buffers may be attached
    Canvas pixels;                                 // the last presented
    Canvas shown;                                  // what the newest committed buffer holds
    bool havePixels = false;
    bool needCommit = false;  // pixels newer than the committed buffer
    Buffer buffers[2];
    // The move outline: a transparent overlay over the whole output.
    ScreenRect outline;
    uint32_t outlineArgb = 0;
    int outlineWidth = 1;
};

class WaylandBackend final : public Backend {
public:
    ~WaylandBackend() override;
    bool init(std::string* error);
    bool hasLayerShell() const { return layerShell_ != nullptr; }

    const char* name() const override { return "wayland"; }
    int screenWidth() const override { return screen_.w; }
    int screenHeight() const override { return screen_.h; }
    int dpi() const override { return (96 * scale120_ + 60) / 120; }
    int desktopScale120() const override { return scale120_; }
    std::vector<ScreenRect> monitors() const override;
    uint64_t nowMs() override;

    SurfaceId createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                            const std::string& title) override;
    void destroySurface(SurfaceId id) override;
    void setSurfaceRect(SurfaceId id, const ScreenRect& rect) override;
    void showSurface(SurfaceId id, bool show) override;
    void raiseSurface(SurfaceId id) override;
    void present(SurfaceId id, const Canvas& pixels) override;
    void setIcon(SurfaceId, const Canvas&) override {}
    void showOutline(const ScreenRect& rect, uint32_t argb, int thickness) override;
    void hideOutline() override;
    bool moveByDesktop() override;
    bool desktopPlacesWindows() const override { return !layerShell_; }

    bool waitEvent(InputEvent& ev, uint64_t deadlineMs) override;
    void requestQuit() override;
    void addWaitSource(WaitSource* s) override;
    void removeWaitSource(WaitSource* s) override;
    std::optional<std::string> accessibilityBus() const override { return std::string(); }

    POINTL pointerPos() override { return pointer_; }
    // A client cannot move the pointer: from here on its positions are told
    // as if it had been moved, until the next press.
    void setPointerPos(int x, int y) override {
        warp_.x += x - pointer_.x;
        warp_.y += y - pointer_.y;
        pointer_ = {LONG(x), LONG(y)};
    }
    void capturePointer(bool) override {}
    bool readSelection(Selection which, size_t maxBytes, std::string* out) override;
    void setClipboardText(const std::string& text) override;
    void setPrimaryText(const std::string& text) override;

    // Called by the listeners (C callbacks) of the three files.
    void onGlobal(wl_registry* r, uint32_t name, const char* iface, uint32_t version);
    void onGlobalRemove(uint32_t name);
    void outputsChanged();
    void watchOutput(Output* o);
    void onConfigure(SurfaceId id, int w, int h);
    void onLayerClosed(SurfaceId id);
    void onClose(SurfaceId id);
    void onBufferRelease(wl_buffer* b);
    void onPreferredScale(SurfaceId id, uint32_t scale120);
    void bindSeat(wl_registry* r, uint32_t name, uint32_t version);
    void onSeatCaps(uint32_t caps);
    void onPointerEnter(wl_surface* s, wl_fixed_t x, wl_fixed_t y);
    void onPointerLeave(wl_surface* s);
    void onPointerMotion(uint32_t time, wl_fixed_t x, wl_fixed_t y);
    void onPointerButton(uint32_t serial, uint32_t time, uint32_t button, uint32_t state);
    void onKeymap(uint32_t format, int fd, uint32_t size);
    void onKeyboardEnter(wl_surface* s);
    void onKeyboardLeave(wl_surface* s);
    void onKey(uint32_t serial, uint32_t time, uint32_t key, uint32_t state);
    void onModifiers(uint32_t dep, uint32_t lat, uint32_t lock, uint32_t group);
    void onRepeatInfo(int rate, int delay);
    void push(const InputEvent& e) { pending_.push_back(e); }
    // selections.cpp
    void onClipboardOffer(wl_data_offer* o);
    void onPrimaryOffer(zwp_primary_selection_offer_v1* o);
    void sendClipboard(int fd);
    void sendPrimary(int fd);
    void onClipboardCancelled(wl_data_source* s);
    void onPrimaryCancelled(zwp_primary_selection_source_v1* s);

private:
    void bindSelections();
    void dropSelections();
    // backend.cpp
    [[noreturn]] void lost();
    void flush();
    void readScreens();
    Output* outputAt(const ScreenRect& r);
    // surfaces.cpp
    void map(Surface& s);
    void unmap(Surface& s);
    void placeLayer(Surface& s);
    void commit(Surface& s);
    Buffer* freeBuffer(Surface& s, int w, int h, uint32_t format);
    // A size in our pixels as logical pixels, rounded up (a surface is a
    // whole number of them); logical pixels as ours, rounded (the buffer of
    // a surface of that many: a multiple of the integer scale); and the rows
    // a buffer has above our pixels.
    int logical(int pixels) const { return int((int64_t(pixels) * 120 + scale120_ - 1) / scale120_); }
    int device(int units) const { return int((int64_t(units) * scale120_ + 60) / 120); }
    int padRows(int pixels) const { return device(logical(pixels)) - pixels; }
    bool viewports() const { return viewporter_ && fractionalManager_; }
    void followScale(uint32_t scale120);
    void drawOutline(Surface& s, Buffer& b);
    Surface* find(SurfaceId id);
    Surface* ofWlSurface(wl_surface* ws);
    // input.cpp
    void keyEvent(xkb_keycode_t code, bool up, bool repeat);
    void endPress();
    POINTL toScreen(const Surface& s, wl_fixed_t x, wl_fixed_t y) const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    uint32_t seatName_ = 0;
    xdg_wm_base* wmBase_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    std::vector<Output*> outputs_;
    ScreenRect screen_{0, 0, 1024, 768};
    std::vector<ScreenRect> monitors_;
    int scale_ = 1;            // the integer scale at start, the buffers' scale without viewports
    uint32_t scale120_ = 120;  // the program's scale, in 120ths: its sizes follow it
    bool scaleFixed_ = false;  // TIRVASOL_WAYLAND_SCALE: the preferred scale is not followed
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager_ = nullptr;

    std::map<SurfaceId, Surface> surfaces_;
    std::vector<std::unique_ptr<Ref>> refs_;
    SurfaceId nextId_ = 1;
    SurfaceId outline_ = 0;
    // The outline of a move by the pointer, held back until it first moves:
    // an overlay mapped under a pointer that only clicks takes the pointer
    // from the window, and the compositor gives it back only at the next
    // motion, so the second click of a double click would be lost.
    struct HeldOutline {
        ScreenRect rect{0, 0, 0, 0};
        uint32_t argb = 0;
        int thickness = 0;
    };
    std::optional<HeldOutline> heldOutline_;
    std::deque<InputEvent> pending_;

    // Pointer.
    wl_pointer* pointer = nullptr;
    SurfaceId pointerOn_ = 0;
    POINTL pointer_{0, 0};
    POINTL warp_{0, 0};         // setPointerPos's offset from the real pointer
    uint32_t pressSerial_ = 0;  // of the last button-1 press
    SurfaceId pressOn_ = 0;
    bool button1_ = false;

    // Keyboard.
    wl_keyboard* keyboard = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    bool composeTried_ = false;
    SurfaceId keyOn_ = 0;
    KeyTranslator keys_;
    int repeatRate_ = 25, repeatDelay_ = 600;
    xkb_keycode_t repeatKey_ = 0;
    uint64_t repeatAt_ = 0;  // 0: no key repeats

    uint32_t inputSerial_ = 0;  // of the last key or button press, for setting a selection

    // Selections: the devices, the current offers of others, our sources
    // and their text while we own the selection.
    wl_data_device_manager* dataManager_ = nullptr;
    wl_data_device* dataDevice_ = nullptr;
    wl_data_offer* clipboardOffer_ = nullptr;
    wl_data_source* clipboardSource_ = nullptr;
    std::string clipboard_;
    zwp_primary_selection_device_manager_v1* primaryManager_ = nullptr;
    zwp_primary_selection_device_v1* primaryDevice_ = nullptr;
    zwp_primary_selection_offer_v1* primaryOffer_ = nullptr;
    zwp_primary_selection_source_v1* primarySource_ = nullptr;
    std::string primary_;

    EventWait wait_;
};

}  // namespace tv::wl
