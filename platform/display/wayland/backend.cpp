// The Wayland backend: connecting, the globals, the outputs as monitors, and
// the one blocking wait on the compositor's connection, the quit pipe, the
// key repeat and any further wait sources.
#include "platform/display/wayland/wayland.h"
#include "platform/display/wayland/wayland_backend.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tv::wl {
namespace {

// Connects to a Wayland compositor, binds the globals it announces, keeps its outputs as monitor
// rectangles and blocks for input. init makes two roundtrips because onGlobal binds objects during
// the first and their own first events need the second. Listener callbacks run inside libwayland's
// dispatch with the backend or an Output as data; waitEvent drives that dispatch and hands out
// what has gathered in pending_. Output changes pass through outputsChanged, which reports only a
// layout that really differs.
WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

// wl_output's own position is 0, 0 on some compositors (wlroots): the
// logical position comes from xdg-output where it is offered.
void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
              int32_t) {
    auto* o = static_cast<Output*>(data);
    if (o->xdgOutput) return;
    o->x = x;
    o->y = y;
}
void Mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    auto* o = static_cast<Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        o->modeW = w;
        o->modeH = h;
    }
}
void OutputDone(void* data, wl_output*) {
    auto* o = static_cast<Output*>(data);
    // Done closes a batch of output events, so the layout is computed once from matching values,
    // not after each event.
    o->done = true;
    if (o->backend) o->backend->outputsChanged();
}
void OutputScale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); }
void OutputText(void*, wl_output*, const char*) {}
const wl_output_listener kOutput = {Geometry, Mode, OutputDone, OutputScale, OutputText, OutputText};

void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
}
void LogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* o = static_cast<Output*>(data);
    o->logicalW = w;
    o->logicalH = h;
}
void XdgOutputDone(void* data, zxdg_output_v1*) {
    auto* o = static_cast<Output*>(data);
    // Before the first wl_output done the mode may still be unknown; that done event recomputes
    // the layout anyway, so nothing is lost by skipping here.
    if (o->backend && o->done) o->backend->outputsChanged();
}
void XdgOutputText(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput = {LogicalPosition, LogicalSize, XdgOutputDone, XdgOutputText, XdgOutputText};

void Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
    Self(data)->onGlobal(r, name, iface, version);
}
void GlobalRemove(void* data, wl_registry*, uint32_t name) { Self(data)->onGlobalRemove(name); }
const wl_registry_listener kRegistry = {Global, GlobalRemove};

bool Named(const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
}

}  // namespace

void WaylandBackend::onGlobal(wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
    // Binding above the announced version is a protocol error, and above `want` could bring events
    // this code does not expect. With want 4, an offer of 6 binds 4 and an offer of 3 binds 3.
    auto bind = [&](const wl_interface* i, uint32_t want) {
        return wl_registry_bind(r, name, i, std::min(version, want));
    };
    if (std::strcmp(iface, wl_compositor_interface.name) == 0) {
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(iface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0) {
        wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(wmBase_, &kWmBase, this);
    } else if (std::strcmp(iface, zwlr_layer_shell_v1_interface.name) == 0 && version >= 2 &&
               !std::getenv("TIRVASOL_NO_LAYER_SHELL")) {
        // Any value of TIRVASOL_NO_LAYER_SHELL, even an empty one, keeps this unbound; init then
        // insists on xdg_wm_base.
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !seat_) {
        bindSeat(r, name, version);
    } else if (std::strcmp(iface, wl_data_device_manager_interface.name) == 0 && version >= 3) {
        dataManager_ = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    } else if (std::strcmp(iface, zwp_primary_selection_device_manager_v1_interface.name) == 0) {
        primaryManager_ = static_cast<zwp_primary_selection_device_manager_v1*>(
            bind(&zwp_primary_selection_device_manager_v1_interface, 1));
    } else if (std::strcmp(iface, wp_viewporter_interface.name) == 0) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(iface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        fractionalManager_ =
            static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
        outputManager_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
        // Globals arrive in no fixed order: outputs announced before the manager are caught up
        // here, later ones by the output branch. watchOutput ignores whichever call comes too
        // early or twice.
        for (Output* o : outputs_) watchOutput(o);
    } else if (std::strcmp(iface, wl_output_interface.name) == 0 && version >= 2) {
        auto* o = new Output;
        o->name = name;
        o->backend = this;
        o->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        wl_output_add_listener(o->output, &kOutput, o);
        outputs_.push_back(o);
        watchOutput(o);
    }
}

void WaylandBackend::watchOutput(Output* o) {
    if (!outputManager_ || o->xdgOutput) return;
    o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager_, o->output);
    zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutput, o);
}

void WaylandBackend::onGlobalRemove(uint32_t name) {
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        Output* o = *it;
        if (o->name != name) continue;
        // Surfaces point at the Output without owning it, so the pointers are cleared before the
        // delete below.
        for (auto& [id, s] : surfaces_)
            if (s.on == o) s.on = nullptr;
        if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
        wl_output_destroy(o->output);
        delete o;
        outputs_.erase(it);
        outputsChanged();
        return;
    }
}

// The outputs in our coordinates: buffer pixels, lower-left origin of their
// bounding box. Without any output the screen keeps its last size.
void WaylandBackend::readScreens() {
    monitors_.clear();
    // Wayland's y grows downwards, so `bottom` collects the smallest y, which is the upper edge on
    // screen, and `top` the largest.
    int right = 0, top = 0, left = INT_MAX, bottom = INT_MAX;
    for (const Output* o : outputs_) {
        if (o->modeW <= 0 || o->modeH <= 0) continue;
        const int w = device(o->logicalWidth()), h = device(o->logicalHeight());
        left = std::min(left, device(o->x));
        bottom = std::min(bottom, device(o->y));
        right = std::max(right, device(o->x) + w);
        top = std::max(top, device(o->y) + h);
    }
    if (left == INT_MAX) return;
    screen_ = {0, 0, right - left, top - bottom};
    for (Output* o : outputs_) {
        if (o->modeW <= 0 || o->modeH <= 0) continue;
        const int w = device(o->logicalWidth()), h = device(o->logicalHeight());
        // Flips y within the bounding box. Where device leaves values unchanged, outputs of
        // 1920x1080 at 0, 0 and 1280x720 at 1920, 0 give a 3200x1080 screen; the second gets x
        // 1920 and y 1080 - (0 - 0 + 720) = 360, so the upper edges still line up.
        o->rect = {device(o->x) - left, screen_.h - (device(o->y) - bottom + h), w, h};
        monitors_.push_back(o->rect);
    }
}

std::vector<ScreenRect> WaylandBackend::monitors() const {
    // readScreens empties the list even when no output has a mode, so the last screen size stands
    // in as one monitor.
    if (monitors_.empty()) return {screen_};
    return monitors_;
}

void WaylandBackend::outputsChanged() {
    const ScreenRect before = screen_;
    const std::vector<ScreenRect> mons = monitors_;
    readScreens();
    if (screen_ == before && monitors_ == mons) return;
    // Layer surfaces are placed on their output: put them again.
    for (auto& [id, s] : surfaces_)
        if (s.layer) placeLayer(s);
    InputEvent c;
    c.type = InputEvent::Type::ScreenChanged;
    push(c);
}

// The output that holds most of a rectangle (the first one when none does).
Output* WaylandBackend::outputAt(const ScreenRect& r) {
    Output* best = nullptr;
    // Starting below zero lets the first output with a mode win even without overlap; on a tie the
    // earlier one stays. A rectangle from x 1800 to 2200, 100 high, shares 120 * 100 with an
    // output ending at 1920 and 280 * 100 with its right neighbour, which wins. The result is
    // nullptr only when no output has a mode.
    long long most = -1;
    for (Output* o : outputs_) {
        if (o->modeW <= 0 || o->modeH <= 0) continue;
        const ScreenRect& m = o->rect;
        long long w = std::min(r.x + r.w, m.x + m.w) - std::max(r.x, m.x);
        long long h = std::min(r.y + r.h, m.y + m.h) - std::max(r.y, m.y);
        long long a = w > 0 && h > 0 ? w * h : 0;
        if (a > most) {
            most = a;
            best = o;
        }
    }
    return best;
}

bool WaylandBackend::init(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Given a null name and no variable, libwayland would try its default socket; the message
    // below also relies on getenv not returning null.
    if (!Named("WAYLAND_DISPLAY"))
        return fail(
            "cannot open a display: WAYLAND_DISPLAY is not set, so there is no Wayland compositor to "
            "show the window on.");
    display_ = wl_display_connect(nullptr);
    if (!display_)
        return fail(std::string("cannot open a display: the Wayland compositor at WAYLAND_DISPLAY=") +
                    std::getenv("WAYLAND_DISPLAY") + " does not answer.");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then what the bound outputs and the seat say of themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0)
        return fail("cannot open a display: the Wayland compositor closed the connection.");
    if (!compositor_ || !shm_ || (!wmBase_ && !layerShell_))
        return fail(
            "cannot open a display: the Wayland compositor offers no shared-memory windows "
            "(wl_compositor, wl_shm and xdg_wm_base).");
    bindSelections();
    for (const Output* o : outputs_) scale_ = std::max(scale_, o->scale);
    if (const char* v = std::getenv("TIRVASOL_WAYLAND_SCALE"); v && *v) {
        // 8 becomes 4; text that does not start with a number reads as 0 and becomes 1.
        scale_ = std::clamp(std::atoi(v), 1, 4);
        scaleFixed_ = true;
    }
    scale120_ = uint32_t(120 * scale_);
    // Output events during the roundtrips may already have laid out the screens, but before the
    // scale was settled, so this is done again.
    readScreens();
    if (!wait_.open()) return fail("cannot set up the event queue.");
    return true;
}

WaylandBackend::~WaylandBackend() {
    // Also runs after a failed init, hence the null checks. Surfaces go first, then the objects
    // made from the globals, then the globals, and the connection last, because each destroy call
    // needs a live display.
    if (display_) {
        for (auto& [id, s] : surfaces_) unmap(s);
        surfaces_.clear();
        dropSelections();
        if (compose_) xkb_compose_state_unref(compose_);
        if (composeTable_) xkb_compose_table_unref(composeTable_);
        if (xkbState_) xkb_state_unref(xkbState_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (xkb_) xkb_context_unref(xkb_);
        if (pointer) wl_pointer_destroy(pointer);
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat_) wl_seat_destroy(seat_);
        for (Output* o : outputs_) {
            if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
            wl_output_destroy(o->output);
            delete o;
        }
        if (outputManager_) zxdg_output_manager_v1_destroy(outputManager_);
        if (fractionalManager_) wp_fractional_scale_manager_v1_destroy(fractionalManager_);
        if (viewporter_) wp_viewporter_destroy(viewporter_);
        if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
        if (wmBase_) xdg_wm_base_destroy(wmBase_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        // Disconnecting does not send what is still buffered, so the destroy requests are pushed
        // out first.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// The compositor is gone (or ended our connection over a protocol error):
// as with a lost X server, the program ends at once, the profile untouched.
void WaylandBackend::lost() { ExitDisplayLost(); }

void WaylandBackend::flush() {
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) lost();
        // EAGAIN means the socket's buffer is full: wait until it takes more, then try again. A
        // timeout or an interrupting signal merely leads to another attempt.
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) lost();
    }
}

uint64_t WaylandBackend::nowMs() { return MonotonicMs(); }

void WaylandBackend::requestQuit() { wait_.requestQuit(); }
void WaylandBackend::addWaitSource(WaitSource* s) { wait_.add(s); }
void WaylandBackend::removeWaitSource(WaitSource* s) { wait_.remove(s); }

// One poll over the compositor's connection, the quit pipe and the wait
// sources, until an event, the deadline, the next key repeat or a source's
// own timeout. Nothing wakes between.
bool WaylandBackend::waitEvent(InputEvent& ev, uint64_t deadlineMs) {
    for (;;) {
        // Events already read into libwayland's queue do not make the descriptor readable, so they
        // must be dispatched before any sleep.
        if (wl_display_dispatch_pending(display_) < 0) lost();
        if (!pending_.empty()) {
            ev = pending_.front();
            pending_.pop_front();
            return true;
        }
        uint64_t now = nowMs();
        if (repeatAt_ && now >= repeatAt_) {
            // Counted from now, not from the missed time, so a late wake-up yields one repeat
            // instead of a burst. A rate of 25 gives 40 ms; the lower bound of 1 avoids dividing
            // by zero.
            repeatAt_ = now + uint64_t(1000 / std::max(1, repeatRate_));
            keyEvent(repeatKey_, false, true);
            continue;
        }
        if (deadlineMs != UINT64_MAX && now >= deadlineMs) return false;
        uint64_t until = deadlineMs;
        if (repeatAt_) until = std::min(until, repeatAt_);
        // Both times lie after `now` thanks to the checks above, so the subtraction cannot wrap.
        // With now 4000, deadline 5000 and repeat 4040 the timeout is 40; with neither set it is
        // -1, no limit.
        int timeout = until == UINT64_MAX ? -1 : int(std::min<uint64_t>(until - now, INT_MAX));

        // libwayland refuses to prepare a read while its queue holds events, so they are
        // dispatched until it agrees. Each successful prepare must then be matched by one read or
        // one cancel, which the callback below does.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) lost();
        // Requests still in the buffer would leave the compositor with nothing to answer while we
        // sleep.
        flush();
        // The read is given up or done before a source runs: a source that
        // reached the compositor (a roundtrip) would wait for it for ever.
        auto done = wait_.poll(wl_display_get_fd(display_), timeout, ev, [this](bool readable) {
            if (!readable)
                wl_display_cancel_read(display_);
            else if (wl_display_read_events(display_) < 0)
                lost();
        });
        // Without a value the loop starts over: wl_display_read_events only queued the events, and
        // the next turn dispatches them and checks the times again.
        if (done) return *done;
    }
}

}  // namespace tv::wl

namespace tv {

bool WaylandHasLayerShell() {
    if (!std::getenv("WAYLAND_DISPLAY") || !*std::getenv("WAYLAND_DISPLAY")) return false;
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return false;
    bool found = false;
    wl_registry* r = wl_display_get_registry(d);
    // libwayland keeps a pointer to this table, not a copy, so it has to outlive the roundtrip;
    // the registry is destroyed before it goes out of scope.
    const wl_registry_listener probe = {[](void* data, wl_registry*, uint32_t, const char* iface, uint32_t) {
                                            if (std::strcmp(iface, zwlr_layer_shell_v1_interface.name) == 0)
                                                *static_cast<bool*>(data) = true;
                                        },
                                        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(r, &probe, &found);
    // One roundtrip is enough, as only the names of the globals matter and nothing is bound.
    if (wl_display_roundtrip(d) < 0) found = false;
    wl_registry_destroy(r);
    wl_display_disconnect(d);
    return found;
}

std::unique_ptr<Backend> CreateWaylandBackend(std::string* error) {
    auto backend = std::make_unique<wl::WaylandBackend>();
    // On failure the destructor releases whatever init had opened, and `error` holds the reason.
    if (!backend->init(error)) return nullptr;
    return backend;
}

}  // namespace tv
