// The surfaces: layer surfaces where the compositor has the layer shell (the
// main window on the bottom layer, anchored to the lower-left corner of its
// output at margins from its place; the dialog on the top layer; the move
// outline on an overlay over the whole output), xdg toplevels elsewhere and
// for the message boxes. Pixels go through shared-memory buffers, two per
// surface, with only the changed part damaged.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/display/wayland/wayland.h"

namespace tv::wl {
namespace {

WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

void BufferRelease(void* data, wl_buffer* b) { Self(data)->onBufferRelease(b); }
const wl_buffer_listener kBuffer = {BufferRelease};

}  // namespace

Surface* WaylandBackend::find(SurfaceId id) {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : &it->second;
}

Surface* WaylandBackend::ofWlSurface(wl_surface* ws) {
    if (!ws) return nullptr;
    for (auto& [id, s] : surfaces_)
        if (s.surface == ws) return &s;
    return nullptr;
}

void WaylandBackend::onBufferRelease(wl_buffer* b) {
    for (auto& [id, s] : surfaces_)
        for (Buffer& buf : s.buffers)
            if (buf.buffer == b) {
                buf.busy = false;
                if (s.needCommit) commit(s);
                return;
            }
}

namespace {

void DropBuffer(Buffer& b) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.pixels) munmap(b.pixels, b.bytes);
    b = Buffer{};
}

// The listeners find their surface by id: a surface may go while events for
// it are still queued (its Ref stays until the backend goes).
void XdgConfigure(void* data, xdg_surface* xs, uint32_t serial) {
    auto* r = static_cast<Ref*>(data);
    xdg_surface_ack_configure(xs, serial);
    r->backend->onConfigure(r->id, -1, -1);
}
const xdg_surface_listener kXdgSurface = {XdgConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void* data, xdg_toplevel*) {
    auto* r = static_cast<Ref*>(data);
    r->backend->onClose(r->id);
}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds, ToplevelCapabilities};

void LayerConfigure(void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
    auto* r = static_cast<Ref*>(data);
    zwlr_layer_surface_v1_ack_configure(l, serial);
    r->backend->onConfigure(r->id, int(w), int(h));
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* r = static_cast<Ref*>(data);
    r->backend->onLayerClosed(r->id);
}
const zwlr_layer_surface_v1_listener kLayer = {LayerConfigure, LayerClosed};

void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto* r = static_cast<Ref*>(data);
    r->backend->onPreferredScale(r->id, scale120);
}
const wp_fractional_scale_v1_listener kFractional = {PreferredScale};

}  // namespace

// The listeners name the surface by id: events for one that went find none.
void WaylandBackend::onConfigure(SurfaceId id, int, int) {
    Surface* s = find(id);
    if (!s) return;
    s->configured = true;
    s->needCommit = true;
    commit(*s);
}

// The program's scale follows the main window's preferred scale; the other
// surfaces' are not needed (they draw at the program's).
void WaylandBackend::onPreferredScale(SurfaceId id, uint32_t scale120) {
    const Surface* s = find(id);
    if (s && s->kind == SurfaceKind::Main && scale120 > 0) followScale(scale120);
}

// A new scale: the screen is measured again in our pixels, the surfaces
// take their logical sizes and margins from it, and the window layer is
// told of the screen and then the resolution, as on X11 when Xft.dpi
// changes; it draws everything again, and each surface's next buffer is of
// the new scale. The places stay in our pixels.
void WaylandBackend::followScale(uint32_t scale120) {
    scale120 = std::clamp<uint32_t>(scale120, 120, 120 * 4);
    if (scaleFixed_ || scale120 == scale120_) return;
    scale120_ = scale120;
    readScreens();
    for (auto& [id, s] : surfaces_) {
        s.shown = Canvas();  // all of the next buffer is new
        // The pixels were drawn at the old resolution: none is committed
        // until the window layer has drawn the surface again at the new one
        // (a configure meanwhile would show them at the new scale).
        if (s.kind != SurfaceKind::Track) s.havePixels = false;
        if (!s.surface) continue;
        if (s.layer) placeLayer(s);
        if (s.toplevel) {
            const int w = std::max(1, logical(s.rect.w)), h = std::max(1, logical(s.rect.h));
            xdg_toplevel_set_min_size(s.toplevel, w, h);
            xdg_toplevel_set_max_size(s.toplevel, w, h);
        }
        if (s.kind == SurfaceKind::Track) {
            s.needCommit = true;
            commit(s);
        }
    }
    InputEvent c;
    c.type = InputEvent::Type::ScreenChanged;
    push(c);
    InputEvent r;
    r.type = InputEvent::Type::ResolutionChanged;
    r.x = dpi();
    push(r);
}

void WaylandBackend::onClose(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    InputEvent e;
    e.type = InputEvent::Type::CloseRequest;
    e.surface = s->id;
    push(e);
}

// The output went (or the compositor took the surface off it): shown again
// on the output that now holds its place.
void WaylandBackend::onLayerClosed(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    unmap(*s);
    if (s->visible) map(*s);
}

void WaylandBackend::placeLayer(Surface& s) {
    if (!s.layer || !s.on) return;
    const uint32_t k = scale120_;
    if (s.kind == SurfaceKind::Track) {
        zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        zwlr_layer_surface_v1_set_anchor(s.layer,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
        return;
    }
    const ScreenRect& m = s.on->rect;
    zwlr_layer_surface_v1_set_size(s.layer, uint32_t(std::max(1, logical(s.rect.w))),
                                   uint32_t(std::max(1, logical(s.rect.h))));
    zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    auto margin = [&](int pixels) { return int(int64_t(pixels) * 120 / int64_t(k)); };
    zwlr_layer_surface_v1_set_margin(s.layer, 0, 0, margin(s.rect.y - m.y), margin(s.rect.x - m.x));
}

// Gives the surface its role objects. The first commit carries no buffer;
// the pixels follow the compositor's first configure.
void WaylandBackend::map(Surface& s) {
    if (s.surface) return;
    const bool layer = layerShell_ && (s.kind != SurfaceKind::MessageBox || !wmBase_);
    if (s.kind == SurfaceKind::Track && !layerShell_) return;  // no place for it without the layer shell
    s.surface = wl_compositor_create_surface(compositor_);
    refs_.push_back(std::make_unique<Ref>(Ref{this, s.id}));
    Ref* ref = refs_.back().get();
    if (viewports()) {
        s.viewport = wp_viewporter_get_viewport(viewporter_, s.surface);
        s.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager_, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &kFractional, ref);
    } else if (scale_ > 1) {
        wl_surface_set_buffer_scale(s.surface, scale_);
    }
    if (layer) {
        const ScreenRect where = s.kind == SurfaceKind::Track ? s.outline : s.rect;
        s.on = outputAt(where);
        uint32_t which = s.kind == SurfaceKind::Main    ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM
                         : s.kind == SurfaceKind::Track ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY
                                                        : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
        s.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, s.surface, s.on ? s.on->output : nullptr, which,
                                                        "tirvasol");
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayer, ref);
        const bool onDemand = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.layer)) >= 4;
        // The outline takes no keys: those of a keyboard move go on to the
        // window that has them (an outline that took the keyboard would leave
        // it with nothing once it goes). The others take the keyboard when
        // clicked, as windows do.
        uint32_t kb = s.kind == SurfaceKind::Track  ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                      : onDemand                    ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                      : s.kind == SurfaceKind::Main ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                                    : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, kb);
        placeLayer(s);
    } else {
        s.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, s.surface);
        xdg_surface_add_listener(s.xdgSurface, &kXdgSurface, ref);
        s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
        xdg_toplevel_add_listener(s.toplevel, &kToplevel, ref);
        // A main window without a title is named by the program, as on X11,
        // so that task lists show a name.
        const std::string title =
            s.title.empty() && s.kind == SurfaceKind::Main ? program_invocation_short_name : s.title;
        xdg_toplevel_set_title(s.toplevel, title.c_str());
        xdg_toplevel_set_app_id(s.toplevel, "tirvasol");
        // A fixed size: tiling compositors float such windows.
        const int w = std::max(1, logical(s.rect.w)), h = std::max(1, logical(s.rect.h));
        xdg_toplevel_set_min_size(s.toplevel, w, h);
        xdg_toplevel_set_max_size(s.toplevel, w, h);
        // A box or dialog of the dialog stays with it; one of the main window
        // stands alone (a layer surface is no parent).
        if (const Surface* o = find(s.owner); o && o->toplevel && o->kind != SurfaceKind::Main)
            xdg_toplevel_set_parent(s.toplevel, o->toplevel);
    }
    wl_surface_commit(s.surface);
    flush();
}

void WaylandBackend::unmap(Surface& s) {
    if (!s.surface) return;
    if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface) xdg_surface_destroy(s.xdgSurface);
    if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
    if (s.fractional) wp_fractional_scale_v1_destroy(s.fractional);
    if (s.viewport) wp_viewport_destroy(s.viewport);
    wl_surface_destroy(s.surface);
    for (Buffer& b : s.buffers) DropBuffer(b);
    s.toplevel = nullptr;
    s.xdgSurface = nullptr;
    s.layer = nullptr;
    s.fractional = nullptr;
    s.viewport = nullptr;
    s.surface = nullptr;
    s.on = nullptr;
    s.configured = false;
    s.shown = Canvas();
    if (pointerOn_ == s.id) pointerOn_ = 0;
    if (keyOn_ == s.id) {
        keyOn_ = 0;
        repeatAt_ = 0;
    }
    flush();
}

Buffer* WaylandBackend::freeBuffer(Surface& s, int w, int h, uint32_t format) {
    for (Buffer& b : s.buffers) {
        if (b.busy) continue;
        if (b.buffer && (b.w != w || b.h != h || b.format != format)) DropBuffer(b);
        if (!b.buffer) {
            const size_t bytes = size_t(w) * size_t(h) * 4;
            int fd = memfd_create("tirvasol-shm", MFD_CLOEXEC);
            if (fd < 0) return nullptr;
            if (ftruncate(fd, off_t(bytes)) != 0) {
                close(fd);
                return nullptr;
            }
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                close(fd);
                return nullptr;
            }
            wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
            b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, format);
            wl_shm_pool_destroy(pool);
            close(fd);
            wl_buffer_add_listener(b.buffer, &kBuffer, this);
            b.pixels = static_cast<uint32_t*>(p);
            b.bytes = bytes;
            b.w = w;
            b.h = h;
            b.format = format;
        }
        return &b;
    }
    return nullptr;
}

void WaylandBackend::drawOutline(Surface& s, Buffer& b) {
    std::fill(b.pixels, b.pixels + size_t(b.w) * size_t(b.h), 0u);
    if (!s.on) return;
    const ScreenRect& m = s.on->rect;
    const int x0 = s.outline.x - m.x, y0 = m.h - (s.outline.y - m.y + s.outline.h);
    const uint32_t px = Premultiplied(s.outlineArgb);
    const int t = std::max(1, s.outlineWidth);
    for (int y = std::max(0, y0); y < std::min(b.h, y0 + s.outline.h); ++y) {
        const bool edgeRow = y < y0 + t || y >= y0 + s.outline.h - t;
        uint32_t* row = b.pixels + size_t(y) * size_t(b.w);
        for (int x = std::max(0, x0); x < std::min(b.w, x0 + s.outline.w); ++x)
            if (edgeRow || x < x0 + t || x >= x0 + s.outline.w - t) row[x] = px;
    }
}

// Shows the newest pixels when the surface is configured and a buffer is free
// (else when one is released), damaging what changed since the last commit.
void WaylandBackend::commit(Surface& s) {
    if (!s.surface || !s.configured || !s.needCommit) return;
    if (s.kind == SurfaceKind::Track) {
        if (!s.on) return;
        const int w = s.on->rect.w, h = s.on->rect.h;
        Buffer* b = freeBuffer(s, w, h, WL_SHM_FORMAT_ARGB8888);
        if (!b) return;
        drawOutline(s, *b);
        if (s.viewport) wp_viewport_set_destination(s.viewport, s.on->logicalWidth(), s.on->logicalHeight());
        wl_surface_attach(s.surface, b->buffer, 0, 0);
        wl_surface_damage_buffer(s.surface, 0, 0, w, h);
        b->busy = true;
    } else {
        if (!s.havePixels) return;
        const int w = s.pixels.width(), h = s.pixels.height();
        // The rows and columns that differ from what is shown now.
        int l = 0, t = 0, r = w, bt = h;
        if (s.shown.width() == w && s.shown.height() == h) {
            l = INT_MAX, t = INT_MAX, r = -1, bt = -1;
            for (int y = 0; y < h; ++y) {
                const uint32_t* a = s.pixels.data() + size_t(y) * size_t(w);
                const uint32_t* o = s.shown.data() + size_t(y) * size_t(w);
                if (std::memcmp(a, o, size_t(w) * 4) == 0) continue;
                t = std::min(t, y);
                bt = y + 1;
                int x0 = 0, x1 = w - 1;
                while (a[x0] == o[x0]) ++x0;
                while (a[x1] == o[x1]) --x1;
                l = std::min(l, x0);
                r = std::max(r, x1 + 1);
            }
            if (bt < 0) {
                s.needCommit = false;  // nothing changed
                return;
            }
        }
        // A buffer is a whole number of logical pixels: at scale 2 an odd
        // size gets a transparent column on the right and row on top (the
        // surface is anchored at its lower-left corner, as the window is).
        // With a viewport it is the logical size at the fractional scale,
        // rounded, and the destination that logical size.
        const int bw = device(logical(w)), bh = device(logical(h)), pad = bh - h;
        Buffer* b = freeBuffer(s, bw, bh, bw == w && bh == h ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888);
        if (!b) return;  // both with the compositor: again when one comes back
        if (bw == w && bh == h) {
            std::memcpy(b->pixels, s.pixels.data(), size_t(w) * size_t(h) * 4);
        } else {
            std::fill(b->pixels, b->pixels + size_t(bw) * size_t(bh), 0u);
            for (int y = 0; y < h; ++y) {
                const uint32_t* from = s.pixels.data() + size_t(y) * size_t(w);
                uint32_t* to = b->pixels + size_t(y + pad) * size_t(bw);
                for (int x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
            }
        }
        if (s.viewport) wp_viewport_set_destination(s.viewport, logical(w), logical(h));
        wl_surface_attach(s.surface, b->buffer, 0, 0);
        wl_surface_damage_buffer(s.surface, l, t + pad, r - l, bt - t);
        b->busy = true;
        s.shown = s.pixels;
    }
    s.needCommit = false;
    wl_surface_commit(s.surface);
    flush();
}

SurfaceId WaylandBackend::createSurface(SurfaceKind kind, const ScreenRect& rect, SurfaceId owner,
                                        const std::string& title) {
    const SurfaceId id = nextId_++;
    Surface& s = surfaces_[id];
    s.id = id;
    s.kind = kind;
    s.rect = rect;
    s.owner = owner;
    s.title = title;
    return id;
}

void WaylandBackend::destroySurface(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    unmap(*s);
    if (outline_ == id) outline_ = 0;
    surfaces_.erase(id);
}

void WaylandBackend::setSurfaceRect(SurfaceId id, const ScreenRect& rect) {
    Surface* s = find(id);
    if (!s || s->rect == rect) return;
    const bool resized = s->rect.w != rect.w || s->rect.h != rect.h;
    s->rect = rect;
    if (!s->surface) return;
    if (s->layer) {
        if (outputAt(rect) != s->on) {
            // Onto another output: a layer surface stays on its own.
            unmap(*s);
            map(*s);
            return;
        }
        placeLayer(*s);
        wl_surface_commit(s->surface);
        flush();
    } else if (s->toplevel && resized) {
        const int w = std::max(1, logical(rect.w)), h = std::max(1, logical(rect.h));
        xdg_toplevel_set_min_size(s->toplevel, w, h);
        xdg_toplevel_set_max_size(s->toplevel, w, h);
        wl_surface_commit(s->surface);
        flush();
    }
}

void WaylandBackend::showSurface(SurfaceId id, bool show) {
    Surface* s = find(id);
    if (!s || s->visible == show) return;
    s->visible = show;
    if (show) {
        s->needCommit = s->havePixels;
        map(*s);
    } else {
        unmap(*s);
    }
}

// The compositor stacks: a layer surface stays in its layer, and a toplevel
// is raised only when the compositor chooses.
void WaylandBackend::raiseSurface(SurfaceId) {}

void WaylandBackend::present(SurfaceId id, const Canvas& pixels) {
    Surface* s = find(id);
    if (!s) return;
    s->pixels = pixels;
    s->havePixels = true;
    s->needCommit = true;
    commit(*s);
}

void WaylandBackend::showOutline(const ScreenRect& rect, uint32_t argb, int thickness) {
    if (!layerShell_) return;  // nothing can be drawn over other surfaces
    Surface* s = find(outline_);
    if (!s && (button1_ || heldOutline_)) {
        // A press on the window: shown once the outline leaves its first place.
        if (!heldOutline_) {
            heldOutline_ = HeldOutline{rect, argb, thickness};
            return;
        }
        if (heldOutline_->rect == rect && heldOutline_->argb == argb && heldOutline_->thickness == thickness) return;
        heldOutline_.reset();
    }
    if (!s) {
        outline_ = createSurface(SurfaceKind::Track, rect, 0, "");
        s = find(outline_);
        s->outline = rect;
        s->outlineArgb = argb;
        s->outlineWidth = thickness;
        s->visible = true;
        s->needCommit = true;
        map(*s);
        return;
    }
    if (s->outline == rect && s->outlineArgb == argb && s->outlineWidth == thickness) return;
    s->outline = rect;
    s->outlineArgb = argb;
    s->outlineWidth = thickness;
    s->needCommit = true;
    commit(*s);
}

void WaylandBackend::hideOutline() {
    heldOutline_.reset();
    if (outline_) destroySurface(outline_);
    outline_ = 0;
}

bool WaylandBackend::moveByDesktop() {
    Surface* s = find(pressOn_);
    if (!s || !s->toplevel || !seat_ || !button1_) return false;
    xdg_toplevel_move(s->toplevel, seat_, pressSerial_);
    flush();
    endPress();  // the compositor has the pointer now
    return true;
}

}  // namespace tv::wl
