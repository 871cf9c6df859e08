// A small Wayland compositor for the desktop tests: one output of a given
// mode, wl_compositor, wl_shm, xdg_wm_base, the layer shell, xdg-output and,
// unless --no-fractional, wp_viewporter and wp_fractional_scale_manager_v1
// with a preferred scale in 120ths. It composes nothing: it records what
// each surface committed (role, buffer size and scale, viewport destination)
// and keeps a copy of its last buffer. With --seat it has a seat with a
// pointer only, moved by commands; surfaces are stacked by layer (toplevels
// above the bottom layer, at the output's top-left corner), and while a
// button is held the pointer stays with the surface it was pressed on.
//
// It is driven through stdin, one command a line, each answered by one line
// on stdout:
//   scale N          the output's scale becomes N/120 (its integer scale the
//                    next whole number), told to every fractional-scale object
//   surfaces         a JSON object: the surfaces and the protocol errors posted
//   dump ID PATH     the surface's last buffer as a PPM, transparent parts
//                    over the background (48, 96, 160)
//   pointer X Y      the pointer to (X, Y), logical pixels of the output
//   press B, release B   button B (a Linux input code: 272 left, 273 right)
//   quit
// The first line on stdout is "ready SOCKET".
//
// It is strict where real compositors are: a buffer whose size is not a
// multiple of its buffer scale, a buffer before the first configure was
// acknowledged, a second viewport or fractional-scale object for a surface,
// a bad viewport destination and a layer surface without a size it can be
// given are protocol errors.
//
// Usage: test_compositor [--mode WxH] [--scale N] [--no-fractional] [--seat]
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fractional-scale-v1-server.h"
#include "viewporter-server.h"
#include "wlr-layer-shell-unstable-v1-server.h"
#include "xdg-output-unstable-v1-server.h"
#include "xdg-shell-server.h"

namespace {

// Keeps one global State and one Surf for each wl_surface, all touched from a single event loop,
// so nothing is locked. Client requests reach dispatchers that match them by name and change a
// Surf, mostly its pending half; Commit then moves that half to the current one, copies the pixels
// and sends any configure due. A role needs this order: a commit without a buffer, the configure,
// its acknowledgement, then a commit with a buffer. Protocol objects point to their Surf through
// user data, which is cleared when the surface goes first. Commands from standard input read or
// change the same state between client requests.
struct Surf;

struct State {
    wl_display* display = nullptr;
    int modeW = 1024, modeH = 768;
    // Stays within 120 to 480: the option is clamped and the command is checked. The logical sizes
    // divide by it, so it must not become 0.
    uint32_t scale120 = 120;
    bool quit = false;
    // Ids start at 1 and are not reused, which lets the "pointer" field of the surfaces answer use
    // 0 for no focus.
    int nextId = 1;
    uint32_t serial = 1;
    std::vector<Surf*> surfaces;
    // Each of these lists holds live resources, since a destroy handler takes a resource out
    // through Forget. SetScale and ForPointers send to the entries without any further check.
    std::vector<wl_resource*> outputs, xdgOutputs, fractionals, pointers;
    // The pointer: where it is (logical), the surface it is on, the buttons held.
    double px = 0, py = 0;
    // Borrowed, not owned: SurfaceGone clears it before the Surf is deleted.
    Surf* focus = nullptr;
    // A count and not a set of buttons, so two buttons held need two releases before the pointer
    // is free to leave its surface.
    int held = 0;
    uint32_t time = 0;
    std::vector<std::string> errors;
    // Bytes read but not yet ended by a newline. A command split over two reads waits here for its
    // rest.
    std::string input;

    // Rounds up in whole numbers: 120 gives 239 / 120 = 1, 150 gives 269 / 120 = 2, and 240 gives
    // 359 / 120 = 2.
    int outputScale() const { return int((scale120 + 119) / 120); }
    // Mode pixels divided by the scale, to the nearest whole number: 1024 at scale 180 is 682.67,
    // so 683, and a height of 768 becomes 512.
    int logicalW() const { return int(std::lround(modeW * 120.0 / scale120)); }
    int logicalH() const { return int(std::lround(modeH * 120.0 / scale120)); }
};
State g;

// Created by create_surface and deleted by SurfaceGone, so it lives exactly as long as its
// wl_surface resource. The role, viewport and fractional-scale objects refer to it without owning
// it.
struct Surf {
    wl_resource* res = nullptr;
    int id = 0;
    // Pending state, taken by commit.
    wl_resource* buffer = nullptr;
    // Tells a commit without an attach, which keeps the old contents, from a commit after
    // attaching null, which drops them. The buffer pointer alone is null in both cases.
    bool attached = false;
    // Linked into the buffer's destroy signal while buffer is set, and otherwise an empty list of
    // its own. SetBuffer and BufferGone keep the two in step.
    wl_listener bufferGone{};
    int pendingScale = 1;
    // The value -1 means no destination, so the surface takes its size from the buffer and its
    // scale.
    int pendingDstW = -1, pendingDstH = -1;
    std::vector<wl_resource*> frames;
    // Current state.
    int scale = 1;
    int dstW = -1, dstH = -1;
    // A width of 0 stands for no contents: Place then hides the surface, Dump refuses it and
    // get_layer_surface accepts it.
    int bufW = 0, bufH = 0;
    uint32_t format = 0;
    // Rows packed without padding, bufW * bufH entries in all, whatever stride the client's buffer
    // had.
    std::vector<uint32_t> pixels;
    int commits = 0;
    // The role.
    std::string role;
    wl_resource* roleRes = nullptr;  // xdg_surface or layer surface
    wl_resource* toplevel = nullptr;
    // Both go back to false when the role object is destroyed, so a new role on the same surface
    // has to go through configure and acknowledgement again.
    bool sentConfigure = false, acked = false;
    // The anchor is a set of bits: 1 top, 2 bottom, 4 left, 8 right. That is why 12 means both
    // sides and 3 means top and bottom.
    uint32_t layer = 0, anchor = 0, keyboard = 0;
    // Margins are in protocol order: top, right, bottom, left.
    int reqW = 0, reqH = 0, zone = 0, margin[4] = {0, 0, 0, 0};
    // The size last sent to a layer surface. Commit compares it with the size now due, to decide
    // whether another configure is needed.
    int confW = -1, confH = -1;
    std::string title, appId;
    wl_resource* viewport = nullptr;
    wl_resource* fractional = nullptr;
};

void PostError(wl_resource* r, uint32_t code, const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The text is recorded here because a protocol error ends the client's connection. The list
    // belongs to the compositor, so a test can still read the error after the client has gone.
    g.errors.push_back(std::string(wl_resource_get_class(r)) + ": " + text);
    // The finished text goes through "%s", so a percent sign in it isn't read as a format.
    wl_resource_post_error(r, code, "%s", text);
}

// Gives null for a null resource and also for an object whose surface was destroyed first.
// Dispatchers of objects that can outlive their surface have to test for it.
Surf* SurfOf(wl_resource* r) { return r ? static_cast<Surf*>(wl_resource_get_user_data(r)) : nullptr; }

// The new object takes its parent's client and version. The data becomes its user data, which is
// what SurfOf reads back, and the dispatcher's own first argument stays null. On failure the
// client has already been told, so callers need only cope with null.
wl_resource* Make(wl_resource* parent, const wl_interface* iface, uint32_t id, void* data,
                  wl_dispatcher_func_t dispatch, void (*destroy)(wl_resource*) = nullptr) {
    wl_resource* r = wl_resource_create(wl_resource_get_client(parent), iface, wl_resource_get_version(parent), id);
    if (!r) {
        wl_client_post_no_memory(wl_resource_get_client(parent));
        return nullptr;
    }
    wl_resource_set_dispatcher(r, dispatch, nullptr, data, destroy);
    return r;
}

// A dispatcher that only knows destructors: everything else is taken and
// ignored (positioners, regions, most toplevel requests).
int Ignore(const void*, void* target, uint32_t, const wl_message* m, wl_argument*) {
    // The library does not destroy a resource when a destructor request arrives; the dispatcher
    // has to. Both names are needed because wl_output and wl_pointer say "release" where regions
    // and positioners say "destroy".
    if (std::strcmp(m->name, "destroy") == 0 || std::strcmp(m->name, "release") == 0)
        wl_resource_destroy(static_cast<wl_resource*>(target));
    return 0;
}

bool Is(const wl_message* m, const char* name) { return std::strcmp(m->name, name) == 0; }

// ------------------------------------------------------------ configure
void SendConfigure(Surf* s) {
    const uint32_t serial = g.serial++;
    if (s->role == "layer") {
        // An axis with a requested size of 0 is stretched to the output if it is anchored at both
        // ends. With anchor 13 (top, left, right) and size 0x30 on a 1024x768 output at scale 120,
        // the configure says 1024x30.
        const bool wide = (s->anchor & 12) == 12, tall = (s->anchor & 3) == 3;
        const int w = s->reqW ? s->reqW : (wide ? g.logicalW() : 0);
        const int h = s->reqH ? s->reqH : (tall ? g.logicalH() : 0);
        s->confW = w;
        s->confH = h;
        zwlr_layer_surface_v1_send_configure(s->roleRes, serial, uint32_t(w), uint32_t(h));
    } else if (s->role == "toplevel") {
        // A size of 0x0 leaves the choice to the client. The toplevel event carries the details,
        // and the xdg_surface event after it closes the group with the serial to acknowledge, so
        // their order matters.
        wl_array states;
        wl_array_init(&states);
        xdg_toplevel_send_configure(s->toplevel, 0, 0, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(s->roleRes, serial);
    }
    s->sentConfigure = true;
}

// ------------------------------------------------------------ wl_surface
void BufferGone(wl_listener* l, void*) {
    // Runs when a client destroys a buffer that is attached but not committed. The attached flag
    // stays set, so the next commit finds no buffer and empties the surface.
    Surf* s = wl_container_of(l, s, bufferGone);
    s->buffer = nullptr;
    wl_list_remove(&s->bufferGone.link);
    wl_list_init(&s->bufferGone.link);
}

void SetBuffer(Surf* s, wl_resource* b) {
    // A listener can be in one list only, so it must leave the old buffer's signal before it joins
    // the new one. The same step makes SetBuffer(s, nullptr) enough to let go of a buffer.
    if (s->buffer) {
        wl_list_remove(&s->bufferGone.link);
        wl_list_init(&s->bufferGone.link);
    }
    s->buffer = b;
    if (b) wl_resource_add_destroy_listener(b, &s->bufferGone);
}

// The frame callbacks waiting, no longer tied to the surface.
std::vector<wl_resource*> TakeFrames(Surf* s) {
    std::vector<wl_resource*> frames;
    // The list is emptied and the user data cleared before anyone destroys the callbacks. Their
    // destroy handler would otherwise erase from a list, or reach a Surf, that is on its way out.
    frames.swap(s->frames);
    for (wl_resource* f : frames) wl_resource_set_user_data(f, nullptr);
    return frames;
}

void Commit(Surf* s) {
    // Checked before any state is taken: a width of 0 is allowed only with both side anchors.
    // Anchor 4 (left alone) with width 0 ends here.
    if (s->role == "layer" && s->reqW == 0 && (s->anchor & 12) != 12) {
        PostError(s->roleRes, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SIZE, "width 0 without left and right anchors");
        return;
    }
    if (s->role == "layer" && s->reqH == 0 && (s->anchor & 3) != 3) {
        PostError(s->roleRes, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SIZE, "height 0 without top and bottom anchors");
        return;
    }
    // Taken before the buffer is looked at, because the new scale applies to the buffer of this
    // same commit.
    s->scale = s->pendingScale;
    s->dstW = s->pendingDstW;
    s->dstH = s->pendingDstH;
    if (s->attached && s->buffer) {
        // A surface with no role may have a buffer at once; one with a role must have had its
        // configure acknowledged.
        if (!s->role.empty() && !s->acked) {
            // An error code has meaning only for the interface it is posted on, so the layer
            // surface and the xdg_surface each need their own.
            if (s->role == "layer")
                PostError(s->roleRes, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SURFACE_STATE,
                          "a buffer before the first configure was acknowledged");
            else
                PostError(s->roleRes, XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER,
                          "a buffer before the first configure was acknowledged");
            return;
        }
        wl_shm_buffer* shm = wl_shm_buffer_get(s->buffer);
        if (!shm) {
            PostError(s->res, WL_SURFACE_ERROR_INVALID_SIZE, "not a shared-memory buffer");
            return;
        }
        const int w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
        // The scale is at least 1, as set_buffer_scale refuses less, so there is no division by 0.
        // A 1025 pixel wide buffer at scale 2 leaves 1 over and is an error.
        if (w % s->scale || h % s->scale) {
            PostError(s->res, WL_SURFACE_ERROR_INVALID_SIZE, "buffer %dx%d is not a multiple of buffer scale %d", w, h,
                      s->scale);
            return;
        }
        const int stride = wl_shm_buffer_get_stride(shm);
        s->bufW = w;
        s->bufH = h;
        s->format = wl_shm_buffer_get_format(shm);
        s->pixels.assign(size_t(w) * size_t(h), 0);
        // The memory belongs to the client, which may shrink the file behind it. Between begin and
        // end the library catches the bus error that reading it could then raise.
        wl_shm_buffer_begin_access(shm);
        const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
        // Copied row by row, as a stride may be longer than the 4 bytes for each pixel of the
        // width.
        for (int y = 0; y < h; ++y)
            std::memcpy(&s->pixels[size_t(y) * size_t(w)], data + size_t(y) * size_t(stride), size_t(w) * 4);
        wl_shm_buffer_end_access(shm);
        // The pixels are copied by now, so the client can have its buffer back at once and draw
        // the next frame into it.
        wl_buffer_send_release(s->buffer);
    } else if (s->attached) {
        // Null was attached: the surface loses its contents and is no longer placed on the output.
        s->bufW = s->bufH = 0;
        s->pixels.clear();
    }
    if (s->attached) SetBuffer(s, nullptr);
    s->attached = false;
    // Commits that end in a protocol error return earlier and are not counted.
    ++s->commits;
    // There is no repaint to wait for, so each callback is answered within the commit that follows
    // its request, with time 0.
    for (wl_resource* f : TakeFrames(s)) {
        wl_callback_send_done(f, 0);
        wl_resource_destroy(f);
    }
    // The first commit of a role asks for its configure; a layer surface
    // whose size or anchors changed gets a new one.
    if (s->role == "layer") {
        const bool wide = (s->anchor & 12) == 12, tall = (s->anchor & 3) == 3;
        const int w = s->reqW ? s->reqW : (wide ? g.logicalW() : 0);
        const int h = s->reqH ? s->reqH : (tall ? g.logicalH() : 0);
        // A changed output scale shows here as well, since SetScale sends no configure itself. A
        // full-width surface configured at 1024 gets 512 on its first commit after the scale goes
        // from 120 to 240.
        if (!s->sentConfigure || w != s->confW || h != s->confH) SendConfigure(s);
    } else if (s->role == "toplevel" && !s->sentConfigure) {
        SendConfigure(s);
    }
}

void SurfaceGone(wl_resource* r) {
    Surf* s = SurfOf(r);
    // Without this the next pointer command would use a deleted surface. The count is reset with
    // it, so a button pressed on the lost surface does not tie the pointer to another one.
    if (g.focus == s) {
        g.focus = nullptr;
        g.held = 0;
    }
    // Takes the listener, which is a member of this Surf, out of the buffer's signal before the
    // memory is freed.
    SetBuffer(s, nullptr);
    // These objects may outlive the surface. Their dispatchers then find null and either ignore
    // the request or, for a viewport, post an error.
    if (s->viewport) wl_resource_set_user_data(s->viewport, nullptr);
    if (s->fractional) wl_resource_set_user_data(s->fractional, nullptr);
    if (s->roleRes) wl_resource_set_user_data(s->roleRes, nullptr);
    if (s->toplevel) wl_resource_set_user_data(s->toplevel, nullptr);
    for (wl_resource* f : TakeFrames(s)) wl_resource_destroy(f);
    g.surfaces.erase(std::find(g.surfaces.begin(), g.surfaces.end(), s));
    delete s;
}

int SurfaceRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    Surf* s = SurfOf(r);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "attach")) {
        // An object argument arrives as a pointer to the start of its wl_resource, hence the cast.
        // It is null when the client attaches nothing.
        SetBuffer(s, reinterpret_cast<wl_resource*>(a[0].o));
        s->attached = true;
    } else if (Is(m, "frame")) {
        wl_resource* f = wl_resource_create(wl_resource_get_client(r), &wl_callback_interface, 1, a[0].n);
        if (f) s->frames.push_back(f);
        // A callback the client drops first must leave the list.
        if (f)
            wl_resource_set_implementation(f, nullptr, s, [](wl_resource* cb) {
                // Null once TakeFrames has cut the callback loose; it is then no longer in any
                // surface's list.
                Surf* owner = static_cast<Surf*>(wl_resource_get_user_data(cb));
                if (!owner) return;
                auto& v = owner->frames;
                v.erase(std::remove(v.begin(), v.end(), cb), v.end());
            });
    } else if (Is(m, "set_buffer_scale")) {
        // Refusing values below 1 here is what lets Commit and Place divide by the scale
        // unchecked.
        if (a[0].i < 1) {
            PostError(r, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale %d", a[0].i);
            return 0;
        }
        s->pendingScale = a[0].i;
    } else if (Is(m, "commit")) {
        Commit(s);
    }
    return 0;  // damage, regions and transforms are not recorded
}

// ------------------------------------------------------------ globals
int CompositorRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "create_surface")) {
        auto* s = new Surf;
        s->id = g.nextId++;
        wl_list_init(&s->bufferGone.link);
        s->bufferGone.notify = BufferGone;
        // The Surf has to exist first, as it is the resource's user data. If Make fails no destroy
        // handler will run, so the Surf is deleted by hand below.
        s->res = Make(r, &wl_surface_interface, a[0].n, s, SurfaceRequest, SurfaceGone);
        if (!s->res) {
            delete s;
            return 0;
        }
        g.surfaces.push_back(s);
    } else if (Is(m, "create_region")) {
        Make(r, &wl_region_interface, a[0].n, nullptr, Ignore);
    }
    return 0;
}

void SendOutput(wl_resource* o) {
    // Both events came with version 2 of wl_output, and a client bound at version 1 must not be
    // sent them.
    if (wl_resource_get_version(o) >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(o, g.outputScale());
    if (wl_resource_get_version(o) >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(o);
}

void SendXdgOutput(wl_resource* x) {
    zxdg_output_v1_send_logical_position(x, 0, 0);
    zxdg_output_v1_send_logical_size(x, g.logicalW(), g.logicalH());
    // From version 3 on, the done event of wl_output ends the group instead. Callers therefore
    // follow this function with SendOutput.
    if (wl_resource_get_version(x) < 3) zxdg_output_v1_send_done(x);
}

void Forget(std::vector<wl_resource*>& v, wl_resource* r) { v.erase(std::remove(v.begin(), v.end(), r), v.end()); }

void BindOutput(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* o = wl_resource_create(c, &wl_output_interface, int(version), id);
    if (!o) return;
    wl_resource_set_dispatcher(o, Ignore, nullptr, nullptr, [](wl_resource* r) { Forget(g.outputs, r); });
    g.outputs.push_back(o);
    // The physical size is given in millimetres, at 4 pixels each: a 1024x768 mode reports
    // 256x192.
    wl_output_send_geometry(o, 0, 0, g.modeW / 4, g.modeH / 4, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The mode is in hardware pixels and does not change with the scale. The refresh rate is in
    // thousandths of a hertz, so 60000 is 60 Hz.
    wl_output_send_mode(o, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, g.modeW, g.modeH, 60000);
    SendOutput(o);
}

int OutputManagerRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "get_xdg_output")) {
        wl_resource* x = Make(r, &zxdg_output_v1_interface, a[0].n, nullptr, Ignore,
                              [](wl_resource* res) { Forget(g.xdgOutputs, res); });
        if (!x) return 0;
        g.xdgOutputs.push_back(x);
        // The name must go out before the done event that SendXdgOutput may send. It does not
        // change, so SetScale has no need to repeat it.
        if (wl_resource_get_version(x) >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) zxdg_output_v1_send_name(x, "TEST-1");
        SendXdgOutput(x);
        SendOutput(reinterpret_cast<wl_resource*>(a[1].o));
    }
    return 0;
}

// ------------------------------------------------------------ xdg shell
int ToplevelRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    Surf* s = SurfOf(r);
    if (Is(m, "destroy")) {
        // The xdg_surface stays, so a new toplevel can be made on it; that one starts with no
        // configure sent and none acknowledged.
        if (s) {
            s->toplevel = nullptr;
            s->role.clear();
            s->sentConfigure = s->acked = false;
        }
        wl_resource_destroy(r);
    } else if (s && Is(m, "set_title")) {
        s->title = a[0].s ? a[0].s : "";
    } else if (s && Is(m, "set_app_id")) {
        s->appId = a[0].s ? a[0].s : "";
    }
    return 0;
}

int XdgSurfaceRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    Surf* s = SurfOf(r);
    if (Is(m, "destroy")) {
        if (s) {
            s->roleRes = nullptr;
            s->role.clear();
            s->sentConfigure = s->acked = false;
        }
        wl_resource_destroy(r);
    } else if (s && Is(m, "get_toplevel")) {
        s->toplevel = Make(r, &xdg_toplevel_interface, a[0].n, s, ToplevelRequest);
        s->role = "toplevel";
    } else if (s && Is(m, "ack_configure")) {
        // Set once for the life of the role: later configures do not stop buffers from being taken
        // until they too are acknowledged.
        s->acked = true;
    } else if (Is(m, "get_popup")) {
        PostError(r, XDG_WM_BASE_ERROR_INVALID_POPUP_PARENT, "popups are not offered here");
    }
    return 0;
}

int WmBaseRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "create_positioner")) {
        Make(r, &xdg_positioner_interface, a[0].n, nullptr, Ignore);
    } else if (Is(m, "get_xdg_surface")) {
        Surf* s = SurfOf(reinterpret_cast<wl_resource*>(a[1].o));
        if (!s->role.empty()) {
            PostError(r, XDG_WM_BASE_ERROR_ROLE, "the surface has a role");
            return 0;
        }
        // The role itself stays empty until get_toplevel, so a commit before that gets no
        // configure.
        s->roleRes = Make(r, &xdg_surface_interface, a[0].n, s, XdgSurfaceRequest);
    }
    return 0;
}

// ------------------------------------------------------------ layer shell
int LayerSurfaceRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    Surf* s = SurfOf(r);
    if (Is(m, "destroy")) {
        if (s) {
            s->roleRes = nullptr;
            s->role.clear();
            s->sentConfigure = s->acked = false;
        }
        wl_resource_destroy(r);
        return 0;
    }
    if (!s) return 0;
    if (Is(m, "set_size")) {
        // Size and anchors are stored straight away, but the next commit is what checks them
        // together and answers with a configure. A client can therefore set them in any order.
        s->reqW = int(a[0].u);
        s->reqH = int(a[1].u);
    } else if (Is(m, "set_anchor")) {
        // All four edges together make 15, the highest valid value.
        if (a[0].u > 15) PostError(r, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_ANCHOR, "anchor %u", a[0].u);
        s->anchor = a[0].u;
    } else if (Is(m, "set_exclusive_zone")) {
        s->zone = a[0].i;
    } else if (Is(m, "set_margin")) {
        for (int i = 0; i < 4; ++i) s->margin[i] = a[i].i;
    } else if (Is(m, "set_keyboard_interactivity")) {
        s->keyboard = a[0].u;
    } else if (Is(m, "set_layer")) {
        s->layer = a[0].u;
    } else if (Is(m, "ack_configure")) {
        s->acked = true;
    }
    return 0;
}

int LayerShellRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "get_layer_surface")) {
        Surf* s = SurfOf(reinterpret_cast<wl_resource*>(a[1].o));
        // A non-zero buffer width means that contents were already committed, which must not come
        // before the role. The output argument is not looked at, as there is one output.
        if (!s->role.empty() || s->bufW) {
            PostError(r, ZWLR_LAYER_SHELL_V1_ERROR_ROLE, "the surface has a role or a buffer");
            return 0;
        }
        if (a[3].u > ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY) {
            PostError(r, ZWLR_LAYER_SHELL_V1_ERROR_INVALID_LAYER, "layer %u", a[3].u);
            return 0;
        }
        s->roleRes = Make(r, &zwlr_layer_surface_v1_interface, a[0].n, s, LayerSurfaceRequest);
        s->role = "layer";
        s->layer = a[3].u;
    }
    return 0;
}

// ------------------------------------------------------------ viewporter, fractional scale
int ViewportRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    Surf* s = SurfOf(r);
    if (Is(m, "destroy")) {
        if (s) {
            // The destination is dropped in the pending half, so the surface keeps its size until
            // the next commit.
            s->viewport = nullptr;
            s->pendingDstW = s->pendingDstH = -1;
        }
        wl_resource_destroy(r);
        return 0;
    }
    if (!s) {
        PostError(r, WP_VIEWPORT_ERROR_NO_SURFACE, "the surface is gone");
        return 0;
    }
    if (Is(m, "set_destination")) {
        const int w = a[0].i, h = a[1].i;
        // The pair -1, -1 takes the destination away. Otherwise both must be positive: 0x10 and
        // -1x5 are refused.
        if (!(w == -1 && h == -1) && (w <= 0 || h <= 0)) {
            PostError(r, WP_VIEWPORT_ERROR_BAD_VALUE, "destination %dx%d", w, h);
            return 0;
        }
        s->pendingDstW = w;
        s->pendingDstH = h;
    }
    return 0;  // a source rectangle is taken and not used
}

int ViewporterRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "get_viewport")) {
        Surf* s = SurfOf(reinterpret_cast<wl_resource*>(a[1].o));
        if (s->viewport) {
            PostError(r, WP_VIEWPORTER_ERROR_VIEWPORT_EXISTS, "the surface has a viewport");
            return 0;
        }
        s->viewport = Make(r, &wp_viewport_interface, a[0].n, s, ViewportRequest);
    }
    return 0;
}

int FractionalRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument*) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        if (Surf* s = SurfOf(r)) s->fractional = nullptr;
        wl_resource_destroy(r);
    }
    return 0;
}

int FractionalManagerRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "destroy")) {
        wl_resource_destroy(r);
    } else if (Is(m, "get_fractional_scale")) {
        Surf* s = SurfOf(reinterpret_cast<wl_resource*>(a[1].o));
        if (s->fractional) {
            PostError(r, WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS, "the surface has one");
            return 0;
        }
        // The destroy handler takes the object off the list that SetScale walks, however the
        // object comes to its end.
        s->fractional = Make(r, &wp_fractional_scale_v1_interface, a[0].n, s, FractionalRequest,
                             [](wl_resource* res) { Forget(g.fractionals, res); });
        if (!s->fractional) return 0;
        g.fractionals.push_back(s->fractional);
        // The client learns the scale at once, without a commit; 150 stands for 1.25.
        wp_fractional_scale_v1_send_preferred_scale(s->fractional, g.scale120);
    }
    return 0;
}

template <int (*Dispatch)(const void*, void*, uint32_t, const wl_message*, wl_argument*)>
void Bind(wl_client* c, void* iface, uint32_t version, uint32_t id) {
    // The dispatcher is a template argument and the interface comes as the global's data, so one
    // function can bind every global that has nothing to send at bind time.
    wl_resource* r = wl_resource_create(c, static_cast<const wl_interface*>(iface), int(version), id);
    if (r) wl_resource_set_dispatcher(r, Dispatch, nullptr, nullptr, nullptr);
}

void Global(const wl_interface* iface, int version, wl_global_bind_func_t bind) {
    // The cast is there because the data pointer is not const. Bind only reads through it, and the
    // output and the seat have bind functions that ignore it.
    wl_global_create(g.display, iface, version, const_cast<wl_interface*>(iface), bind);
}

// ------------------------------------------------------------ the seat
// Where a mapped surface lies on the output (logical), and how high it
// stacks; false when it is not shown.
bool Place(const Surf* s, double* x, double* y, double* w, double* h, int* rank) {
    // The size is the viewport destination if there is one, else the buffer divided by its scale:
    // 200 pixels at scale 2 are 100 logical ones.
    if (!s->bufW || s->role.empty()) return false;
    *w = s->dstW > 0 ? s->dstW : s->bufW / s->scale;
    *h = s->dstH > 0 ? s->dstH : s->bufH / s->scale;
    if (s->role == "toplevel") {
        *x = *y = 0;
        *rank = 2;
        return true;
    }
    // Layers 0 and 1 keep their numbers as ranks, toplevels have 2, and layers 2 and 3 move up to
    // 3 and 4, which leaves room for toplevels in between.
    const double ow = g.logicalW(), oh = g.logicalH();
    // With neither side anchored the surface is centred; with both, the left edge decides. On a
    // 1024 wide output a 200 wide surface sits at 814 with a right anchor and right margin 10, and
    // at 412 with no side anchor.
    const bool left = s->anchor & 4, right = s->anchor & 8, top = s->anchor & 1, bottom = s->anchor & 2;
    if (s->confW > 0) *w = s->confW;
    if (s->confH > 0) *h = s->confH;
    *x = left ? s->margin[3] : right ? ow - *w - s->margin[1] : (ow - *w) / 2;
    *y = top ? s->margin[0] : bottom ? oh - *h - s->margin[2] : (oh - *h) / 2;
    *rank = s->layer <= 1 ? int(s->layer) : int(s->layer) + 1;
    return true;
}

Surf* SurfaceAt(double px, double py, double* sx, double* sy) {
    Surf* best = nullptr;
    int bestRank = -1;
    for (Surf* s : g.surfaces) {  // later ones above earlier ones of the same rank
        double x, y, w, h;
        int rank;
        // The right and bottom edges lie outside: a surface 100 wide at 0 has the pointer at 99.5
        // but not at 100.
        if (!Place(s, &x, &y, &w, &h, &rank) || px < x || py < y || px >= x + w || py >= y + h) continue;
        // An equal rank passes, which is how the later surface wins. The outputs sx and sy are
        // written only when a surface is found.
        if (rank < bestRank) continue;
        best = s;
        bestRank = rank;
        *sx = px - x;
        *sy = py - y;
    }
    return best;
}

template <typename F>
void ForPointers(const Surf* s, F f) {
    // Callers may pass the focus as it is, even when it is null. A client with several wl_pointer
    // objects gets the event on each of them.
    if (!s) return;
    const wl_client* c = wl_resource_get_client(s->res);
    for (wl_resource* p : g.pointers)
        if (wl_resource_get_client(p) == c) f(p);
}

void PointerFrame(const Surf* s) {
    ForPointers(s, [](wl_resource* p) {
        if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(p);
    });
}

// The pointer moved (or what lies under it did): enter, leave and motion.
void PointerMoved() {
    // An invented clock in milliseconds, moved 10 on for each pointer or button command, so that
    // runs repeat exactly.
    g.time += 10;
    double sx = 0, sy = 0;
    Surf* under = SurfaceAt(g.px, g.py, &sx, &sy);
    if (g.held && g.focus) {  // the surface pressed on keeps the pointer
        double x, y, w, h;
        int rank;
        // If the surface pressed on is no longer shown, the ordinary hit test stands. Otherwise
        // the position may lie outside it: with the surface at x 814 and the pointer at 800, sx is
        // -14.
        if (Place(g.focus, &x, &y, &w, &h, &rank)) {
            under = g.focus;
            sx = g.px - x;
            sy = g.py - y;
        }
    }
    if (under != g.focus) {
        // The leave goes first and with a frame of its own, because the old and the new surface
        // can belong to different clients.
        if (Surf* was = g.focus) {
            ForPointers(was, [&](wl_resource* p) { wl_pointer_send_leave(p, g.serial, was->res); });
            PointerFrame(was);
            ++g.serial;
        }
        g.focus = under;
        // The enter event carries the position itself, so no motion is sent along with it.
        if (under) {
            ForPointers(under, [&](wl_resource* p) {
                wl_pointer_send_enter(p, g.serial, under->res, wl_fixed_from_double(sx), wl_fixed_from_double(sy));
            });
            ++g.serial;
        }
    } else if (under) {
        ForPointers(under, [&](wl_resource* p) {
            wl_pointer_send_motion(p, g.time, wl_fixed_from_double(sx), wl_fixed_from_double(sy));
        });
    }
    PointerFrame(under);
}

void Button(uint32_t button, bool press) {
    g.time += 10;
    // Kept at 0 or above, so a release without a press does not upset the count. The last release
    // does not move the focus; the next pointer command does that.
    g.held = std::max(0, g.held + (press ? 1 : -1));
    ForPointers(g.focus, [&](wl_resource* p) {
        wl_pointer_send_button(p, g.serial, g.time, button,
                               press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    });
    ++g.serial;
    PointerFrame(g.focus);
}

int SeatRequest(const void*, void* target, uint32_t, const wl_message* m, wl_argument* a) {
    auto* r = static_cast<wl_resource*>(target);
    if (Is(m, "release")) {
        wl_resource_destroy(r);
    } else if (Is(m, "get_pointer")) {
        wl_resource* p =
            Make(r, &wl_pointer_interface, a[0].n, nullptr, Ignore, [](wl_resource* res) { Forget(g.pointers, res); });
        if (p) g.pointers.push_back(p);
    } else if (Is(m, "get_keyboard") || Is(m, "get_touch")) {
        PostError(r, WL_SEAT_ERROR_MISSING_CAPABILITY, "the seat has a pointer only");
    }
    return 0;
}

void BindSeat(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, int(version), id);
    if (!r) return;
    wl_resource_set_dispatcher(r, SeatRequest, nullptr, nullptr, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat0");
}

// ------------------------------------------------------------ the commands
void Json(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        // Quotes and backslashes are escaped and control characters dropped, so a newline in a
        // title can't break the one-line answer. The cast keeps UTF-8 bytes, which would be
        // negative in a signed char, from being dropped too.
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    out += '"';
}

std::string Surfaces() {
    std::string out = "{\"surfaces\": [";
    char num[256];
    for (size_t i = 0; i < g.surfaces.size(); ++i) {
        const Surf* s = g.surfaces[i];
        if (i) out += ", ";
        // The viewport text is a temporary string that lives until this whole call ends, so its
        // pointer is good for snprintf. Role and title are added afterwards by Json, as they need
        // escaping and a title has no fixed length.
        std::snprintf(
            num, sizeof num,
            "{\"id\": %d, \"commits\": %d, \"buffer\": [%d, %d], \"scale\": %d, \"viewport\": %s, "
            "\"fractional\": %s, \"layer\": %u, \"anchor\": %u, \"size\": [%d, %d], "
            "\"margin\": [%d, %d, %d, %d], \"configured\": [%d, %d], \"role\": ",
            s->id, s->commits, s->bufW, s->bufH, s->scale,
            s->dstW > 0 ? ("[" + std::to_string(s->dstW) + ", " + std::to_string(s->dstH) + "]").c_str() : "null",
            s->fractional ? "true" : "false", s->layer, s->anchor, s->reqW, s->reqH, s->margin[0], s->margin[1],
            s->margin[2], s->margin[3], s->confW, s->confH);
        out += num;
        Json(out, s->role);
        out += ", \"title\": ";
        Json(out, s->title);
        out += "}";
    }
    out += "], \"errors\": [";
    for (size_t i = 0; i < g.errors.size(); ++i) {
        if (i) out += ", ";
        Json(out, g.errors[i]);
    }
    // Counts the clients still connected, so a test can tell that one was cut off after its error.
    out += "], \"clients\": " + std::to_string(wl_list_length(wl_display_get_client_list(g.display)));
    out += ", \"pointer\": " + std::to_string(g.focus ? g.focus->id : 0) + "}";
    return out;
}

std::string Dump(int id, const char* path) {
    for (const Surf* s : g.surfaces) {
        if (s->id != id) continue;
        if (!s->bufW) return "error: no buffer";
        FILE* f = std::fopen(path, "wb");
        if (!f) return std::string("error: ") + std::strerror(errno);
        std::fprintf(f, "P6\n%d %d\n255\n", s->bufW, s->bufH);
        // In the other format the top byte means nothing, so those pixels count as opaque.
        const bool alpha = s->format == WL_SHM_FORMAT_ARGB8888;
        const int bg[3] = {0x30, 0x60, 0xA0};
        for (uint32_t p : s->pixels) {
            const int a = alpha ? int(p >> 24) : 255;
            const int c[3] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
            unsigned char rgb[3];
            // Colours in the buffer are already multiplied by alpha, so only the background is
            // weighted. Half-transparent white has 128 in each part: red becomes 128 + 48 * 127 /
            // 255 = 151. The minimum caps a colour larger than its alpha allows.
            for (int k = 0; k < 3; ++k)
                rgb[k] = static_cast<unsigned char>(std::min(255, c[k] + bg[k] * (255 - a) / 255));
            std::fwrite(rgb, 1, 3, f);
        }
        // Data still buffered is written on close, so a full disk may show up only here.
        return std::fclose(f) == 0 ? "ok" : "error: write";
    }
    return "error: no surface " + std::to_string(id);
}

void SetScale(uint32_t scale120) {
    g.scale120 = scale120;
    // The xdg outputs come first, so that the wl_output done event sent after them closes the
    // whole change. At 180 a 1024x768 mode gives the logical size 683x512 and the integer scale 2.
    for (wl_resource* x : g.xdgOutputs) SendXdgOutput(x);
    for (wl_resource* o : g.outputs) SendOutput(o);
    for (wl_resource* f : g.fractionals) wp_fractional_scale_v1_send_preferred_scale(f, scale120);
}

void Command(std::string_view line) {
    std::string answer = "error: unknown command";
    char path[512];
    int id = 0;
    unsigned scale = 0, button = 0;
    double x = 0, y = 0;
    // The scanning calls need a terminated string, which a view into the input buffer is not.
    const std::string text(line);
    if (text == "surfaces") {
        answer = Surfaces();
    } else if (text == "quit") {
        g.quit = true;
        answer = "ok";
    } else if (std::sscanf(text.c_str(), "scale %u", &scale) == 1 && scale >= 120 && scale <= 120 * 4) {
        // A scale outside 120 to 480 matches no branch, so "scale 60" is answered with "error:
        // unknown command".
        SetScale(scale);
        answer = "ok";
    } else if (std::sscanf(text.c_str(), "pointer %lf %lf", &x, &y) == 2) {
        g.px = x;
        g.py = y;
        PointerMoved();
        answer = "ok";
    } else if (std::sscanf(text.c_str(), "press %u", &button) == 1) {
        Button(button, true);
        answer = "ok";
    } else if (std::sscanf(text.c_str(), "release %u", &button) == 1) {
        Button(button, false);
        answer = "ok";
    } else if (std::sscanf(text.c_str(), "dump %d %511s", &id, path) == 2) {
        // The path ends at the first space and has at most 511 characters, which with the
        // terminator fill the array.
        answer = Dump(id, path);
    }
    // Events go out before the answer does, so a test that has read the answer knows they were
    // handed to the clients' sockets, not that the clients have handled them.
    wl_display_flush_clients(g.display);
    std::printf("%s\n", answer.c_str());
    // Standard output is usually a pipe here and buffered in full; without the flush the test
    // would wait for its answer.
    std::fflush(stdout);
}

int ReadCommands(int fd, uint32_t, void*) {
    char chunk[1024];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // End of input stops the compositor just as "quit" does, so it doesn't outlive the test.
    if (n <= 0) {
        g.quit = true;  // the test went
        return 0;
    }
    g.input.append(chunk, size_t(n));
    // One read may bring several commands or part of one. The line is erased after Command
    // returns, because the view passed to it points into this buffer.
    for (size_t end; (end = g.input.find('\n')) != std::string::npos;) {
        Command(std::string_view(g.input).substr(0, end));
        g.input.erase(0, end + 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool fractional = true, seat = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A mode that cannot be read matches none of the branches below either, and ends in the
        // usage message.
        if (a == "--mode" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &g.modeW, &g.modeH) == 2) {
            ++i;
        } else if (a == "--scale" && i + 1 < argc) {
            // Text that is not a number counts as 0 and so becomes 120.
            g.scale120 = uint32_t(std::clamp(std::atoi(argv[++i]), 120, 480));
        } else if (a == "--no-fractional") {
            fractional = false;
        } else if (a == "--seat") {
            seat = true;
        } else {
            std::fprintf(stderr, "usage: %s [--mode WxH] [--scale N] [--no-fractional] [--seat]\n", argv[0]);
            return 2;
        }
    }
    g.display = wl_display_create();
    const char* socket = wl_display_add_socket_auto(g.display);
    if (!socket) {
        std::fprintf(stderr, "test_compositor: no socket (is XDG_RUNTIME_DIR set?)\n");
        return 1;
    }
    // Offers the two basic formats, both of 4 bytes a pixel, which the row copy in Commit relies
    // on.
    wl_display_init_shm(g.display);
    // The number is the highest version a client may bind, and objects made from the global
    // inherit the version chosen.
    Global(&wl_compositor_interface, 4, Bind<CompositorRequest>);
    Global(&wl_output_interface, 3, BindOutput);
    Global(&zxdg_output_manager_v1_interface, 2, Bind<OutputManagerRequest>);
    Global(&xdg_wm_base_interface, 2, Bind<WmBaseRequest>);
    Global(&zwlr_layer_shell_v1_interface, 4, Bind<LayerShellRequest>);
    if (seat) Global(&wl_seat_interface, 5, BindSeat);
    if (fractional) {
        Global(&wp_viewporter_interface, 1, Bind<ViewporterRequest>);
        Global(&wp_fractional_scale_manager_v1_interface, 1, Bind<FractionalManagerRequest>);
    }
    wl_event_loop* loop = wl_display_get_event_loop(g.display);
    // Commands share the loop with the clients, so each one runs to its end between requests and
    // sees no half-made change.
    wl_event_source* commands = wl_event_loop_add_fd(loop, 0, WL_EVENT_READABLE, ReadCommands, nullptr);
    // Printed after the globals exist, so a client started on this line finds all of them.
    std::printf("ready %s\n", socket);
    std::fflush(stdout);
    while (!g.quit) {
        // The wait below has no time limit, so events still queued must be sent first or a client
        // could wait for them forever.
        wl_display_flush_clients(g.display);
        wl_event_loop_dispatch(loop, -1);
    }
    wl_event_source_remove(commands);
    // Destroying the clients runs the destroy handlers, SurfaceGone among them, while the display
    // and the lists still exist. Destroying the display does not do this by itself, so it comes
    // last.
    wl_display_destroy_clients(g.display);
    wl_display_destroy(g.display);
    return 0;
}
