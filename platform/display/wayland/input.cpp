// The seat: pointer events with their times and places in our coordinates,
// and keys through xkbcommon (the compositor's keymap, its repeat, and the
// locale's compose table, so that dead keys give their character), handed
// to the translator of platform/display/keys.h as on X11.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/wayland/wayland.h"

namespace tv::wl {
namespace {

// Turns the seat's events into entries of the pending queue. The listener tables pass them to
// backend methods, with the backend itself as user data. Enter events record which surface has the
// pointer or the keyboard, because motions, buttons and keys come without one; leave events clear
// that again. Pointer places become screen pixels with y growing upwards. Keys need a keymap
// first, then pass through the compose table, and what it does not take goes to keys_.
WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

void SeatCaps(void* data, wl_seat*, uint32_t caps) { Self(data)->onSeatCaps(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {SeatCaps, SeatName};

// The wheel handlers are empty but must be there: libwayland aborts when an event arrives for a
// null entry.
const wl_pointer_listener kPointer = {
    .enter = [](void* d, wl_pointer*, uint32_t, wl_surface* s, wl_fixed_t x,
                wl_fixed_t y) { Self(d)->onPointerEnter(s, x, y); },
    .leave = [](void* d, wl_pointer*, uint32_t, wl_surface* s) { Self(d)->onPointerLeave(s); },
    .motion = [](void* d, wl_pointer*, uint32_t t, wl_fixed_t x, wl_fixed_t y) { Self(d)->onPointerMotion(t, x, y); },
    .button = [](void* d, wl_pointer*, uint32_t serial, uint32_t t, uint32_t b,
                 uint32_t st) { Self(d)->onPointerButton(serial, t, b, st); },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
#endif
};

const wl_keyboard_listener kKeyboard = {
    .keymap = [](void* d, wl_keyboard*, uint32_t f, int fd, uint32_t size) { Self(d)->onKeymap(f, fd, size); },
    .enter = [](void* d, wl_keyboard*, uint32_t, wl_surface* s, wl_array*) { Self(d)->onKeyboardEnter(s); },
    .leave = [](void* d, wl_keyboard*, uint32_t, wl_surface* s) { Self(d)->onKeyboardLeave(s); },
    .key = [](void* d, wl_keyboard*, uint32_t serial, uint32_t t, uint32_t k,
              uint32_t st) { Self(d)->onKey(serial, t, k, st); },
    .modifiers = [](void* d, wl_keyboard*, uint32_t, uint32_t dep, uint32_t lat, uint32_t lock,
                    uint32_t group) { Self(d)->onModifiers(dep, lat, lock, group); },
    .repeat_info = [](void* d, wl_keyboard*, int32_t rate, int32_t delay) { Self(d)->onRepeatInfo(rate, delay); },
};

}  // namespace

void WaylandBackend::bindSeat(wl_registry* r, uint32_t name, uint32_t version) {
    seatName_ = name;
    seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat_, &kSeat, this);
}

// The capabilities are the whole current set, not a change. Comparing them with the objects held
// creates or releases just what differs, and a repeated set does nothing.
void WaylandBackend::onSeatCaps(uint32_t caps) {
    const bool wantPointer = caps & WL_SEAT_CAPABILITY_POINTER, wantKeys = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (wantPointer && !pointer) {
        pointer = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer, &kPointer, this);
    } else if (!wantPointer && pointer) {
        wl_pointer_release(pointer);
        pointer = nullptr;
    }
    if (wantKeys && !keyboard) {
        keyboard = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard, &kKeyboard, this);
    } else if (!wantKeys && keyboard) {
        wl_keyboard_release(keyboard);
        keyboard = nullptr;
    }
}

// Surface coordinates (logical) to ours: the outline spans its output.
POINTL WaylandBackend::toScreen(const Surface& s, wl_fixed_t fx, wl_fixed_t fy) const {
    // The scale counts in 120ths: at 180 the factor is 1.5, and a logical 10 becomes pixel 15.
    const double k = scale120_ / 120.0;
    const int sx = int(wl_fixed_to_double(fx) * k), sy = int(wl_fixed_to_double(fy) * k);
    if (s.kind == SurfaceKind::Track) {
        const ScreenRect m = s.on ? s.on->rect : screen_;
        return {LONG(m.x + sx + warp_.x), LONG(m.y + m.h - 1 - sy + warp_.y)};
    }
    // A window's transparent rows on top are taken off before the flip. With y 100, height 50, no
    // such rows and no warp, row 0 gives 149 and row 49 gives 100.
    return {LONG(s.rect.x + sx + warp_.x), LONG(s.rect.y + s.rect.h - 1 - (sy - padRows(s.rect.h)) + warp_.y)};
}

void WaylandBackend::onPointerEnter(wl_surface* ws, wl_fixed_t x, wl_fixed_t y) {
    Surface* s = ofWlSurface(ws);
    pointerOn_ = s ? s->id : 0;
    if (!s) return;
    // Where the pointer is, but no motion: a surface that appears under a
    // pointer at rest (the outline of a keyboard move) moves nothing.
    pointer_ = toScreen(*s, x, y);
}

// Button 1 counts as released where the pointer is: the compositor took
// the press over.
void WaylandBackend::endPress() {
    // Cleared so that a real release arriving later is dropped by onPointerButton() and the
    // program sees one release, not two.
    button1_ = false;
    InputEvent up;
    up.type = InputEvent::Type::ButtonUp;
    up.button = 1;
    up.x = pointer_.x;
    up.y = pointer_.y;
    push(up);
}

void WaylandBackend::onPointerLeave(wl_surface*) {
    pointerOn_ = 0;
    if (button1_) endPress();  // the press went elsewhere
}

// The event names no surface, so the one from the last enter is used. A motion replaces another
// only at the tail of the queue: one queued before a button stays, and their order holds.
void WaylandBackend::onPointerMotion(uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Surface* s = find(pointerOn_);
    if (!s) return;
    pointer_ = toScreen(*s, x, y);
    // Only the newest of a run of motions matters.
    if (!pending_.empty() && pending_.back().type == InputEvent::Type::Motion) pending_.pop_back();
    InputEvent e;
    e.type = InputEvent::Type::Motion;
    e.surface = s->kind == SurfaceKind::Track ? 0 : s->id;
    e.x = pointer_.x;
    e.y = pointer_.y;
    push(e);
}

void WaylandBackend::onPointerButton(uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
    int b = 0;
    switch (button) {
    case BTN_LEFT:
        b = 1;
        break;
    case BTN_RIGHT:
        b = 2;
        break;
    case BTN_MIDDLE:
        b = 3;
        break;
    default:
        return;
    }
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // The clipboard and primary selection are claimed with this serial, so only presses count, of
    // buttons and of keys.
    if (press) inputSerial_ = serial;
    const Surface* s = find(pointerOn_);
    // The warp is an offset toScreen() adds to its results. A press ends it: a pointer reported at
    // x 500 with a warp of 20 is pressed at 480, and motions then come without the offset until it
    // is set again.
    if (press && (warp_.x || warp_.y)) {
        // A press is where the pointer really is.
        pointer_.x -= warp_.x;
        pointer_.y -= warp_.y;
        warp_ = {0, 0};
    }
    if (b == 1) {
        if (press) {
            // moveByDesktop() needs both: the surface to move, and the serial of the press that
            // starts the move.
            pressSerial_ = serial;
            pressOn_ = pointerOn_;
        } else if (!button1_) {
            return;  // its press was handed to the compositor
        }
        button1_ = press;
    }
    InputEvent e;
    e.type = press ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp;
    e.surface = s && s->kind != SurfaceKind::Track ? s->id : 0;
    e.button = b;
    e.x = pointer_.x;
    e.y = pointer_.y;
    if (press) e.time = time ? time : 1;
    push(e);
}

// The descriptor is ours and is closed on every path; the mapping outlives it. When the format,
// the mapping or the compiling fails, the old keymap and state stay in use, since they are
// replaced only once the new keymap has compiled.
void WaylandBackend::onKeymap(uint32_t format, int fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    if (!xkb_) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The keymap is a string ending in NUL within `size`.
    xkb_keymap* km = xkb_ ? xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(map),
                                                       strnlen(static_cast<const char*>(map), size),
                                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                          : nullptr;
    munmap(map, size);
    if (!km) return;
    if (xkbState_) xkb_state_unref(xkbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = km;
    xkbState_ = xkb_state_new(km);
}

void WaylandBackend::onKeyboardEnter(wl_surface* ws) {
    const Surface* s = ofWlSurface(ws);
    keyOn_ = s ? s->id : 0;
}

void WaylandBackend::onKeyboardLeave(wl_surface*) {
    keyOn_ = 0;
    // No releases follow for keys held when the focus goes, so the repeat must stop here and keys_
    // must let go of them.
    repeatAt_ = 0;
    keys_.releaseAll();
}

void WaylandBackend::onModifiers(uint32_t dep, uint32_t lat, uint32_t lock, uint32_t group) {
    if (xkbState_) xkb_state_update_mask(xkbState_, dep, lat, lock, 0, 0, group);
}

void WaylandBackend::onRepeatInfo(int rate, int delay) {
    repeatRate_ = rate;
    repeatDelay_ = delay;
}

void WaylandBackend::onKey(uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) inputSerial_ = serial;
    const xkb_keycode_t code = key + 8;  // evdev codes to XKB's
    const bool up = state == WL_KEYBOARD_KEY_STATE_RELEASED;
    // Only the key that repeats can stop it: with A then B held, releasing A leaves B repeating.
    if (up && repeatKey_ == code) repeatAt_ = 0;
    if (!up && keymap_ && repeatRate_ > 0 && xkb_keymap_key_repeats(keymap_, code)) {
        repeatKey_ = code;
        repeatAt_ = nowMs() + uint64_t(std::max(0, repeatDelay_));
    }
    keyEvent(code, up, false);
}

void WaylandBackend::keyEvent(xkb_keycode_t code, bool up, bool repeat) {
    if (!xkbState_) return;
    const SurfaceId id = [&] {
        const Surface* s = find(keyOn_);
        return s && s->kind != SurfaceKind::Track ? s->id : SurfaceId(0);
    }();
    xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState_, code);
    const xkb_keysym_t* syms = nullptr;
    // The first level of the first layout, whatever modifiers or layout are active: Shift+A has
    // sym A but base a, and under a second, Cyrillic layout the base still comes from the first.
    const xkb_keysym_t base =
        xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) > 0 ? syms[0] : XKB_KEY_NoSymbol;
    std::string text;
    if (!up) {
        char buf[64];
        int n = xkb_state_key_get_utf8(xkbState_, code, buf, sizeof buf);
        // The return value is the full length needed, even when it did not fit, so it is clipped
        // to the 63 bytes the buffer holds before the NUL.
        if (n > 0) text.assign(buf, size_t(std::min<int>(n, sizeof buf - 1)));
    }
    auto active = [&](const char* mod) {
        return xkb_state_mod_name_is_active(xkbState_, mod, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    const bool ctrl = active(XKB_MOD_NAME_CTRL), alt = active(XKB_MOD_NAME_ALT);

    // Dead keys and compose sequences, read from the locale's table at the
    // first key (as the X11 backend opens its input method then).
    if (!up && !composeTried_) {
        // Set before the attempt, so a table that fails to load is not looked for again at every
        // key.
        composeTried_ = true;
        const char* loc = std::getenv("LC_ALL");
        if (!loc || !*loc) loc = std::getenv("LC_CTYPE");
        if (!loc || !*loc) loc = std::getenv("LANG");
        // Text is handled as UTF-8, so another encoding is passed over: LANG=de_DE.ISO-8859-1 with
        // the other two unset gives C.UTF-8.
        if (!loc || !*loc || (!std::strstr(loc, "UTF-8") && !std::strstr(loc, "utf8"))) loc = "C.UTF-8";
        composeTable_ = xkb_compose_table_new_from_locale(xkb_, loc, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (!composeTable_)
            composeTable_ = xkb_compose_table_new_from_locale(xkb_, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    // Releases and keys with Ctrl or Alt never enter a sequence, so shortcuts work in the middle
    // of one. Modifier keys are ignored by the feed and go on to translate().
    if (!up && compose_ && !ctrl && !alt && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
            // translate() does not see this press but will see the release, so the key is noted
            // here.
            keys_.noteHeld(code);
            return;  // taken by the sequence
        case XKB_COMPOSE_COMPOSED: {
            char buf[64];
            // A dead acute and then e arrive here as one Text event with é. The string must be
            // read before the reset, which forgets it.
            int n = xkb_compose_state_get_utf8(compose_, buf, sizeof buf);
            xkb_compose_state_reset(compose_);
            keys_.noteHeld(code);
            if (n > 0) {
                InputEvent t;
                t.type = InputEvent::Type::Text;
                t.surface = id;
                t.text.assign(buf, size_t(std::min<int>(n, sizeof buf - 1)));
                if (IsPrintable(t.text)) push(t);
            }
            return;
        }
        case XKB_COMPOSE_CANCELLED:
            // The key that broke the sequence is used up with it and types nothing.
            xkb_compose_state_reset(compose_);
            keys_.noteHeld(code);
            return;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }

    keys_.translate({.code = code,
                     .up = up,
                     .repeat = repeat,
                     .sym = sym,
                     .base = base,
                     .symChar = xkb_keysym_to_utf32(sym),
                     .baseChar = xkb_keysym_to_utf32(base),
                     .shift = active(XKB_MOD_NAME_SHIFT),
                     .ctrl = ctrl,
                     .alt = alt,
                     .text = std::move(text),
                     .surface = id,
                     .x = int(pointer_.x),
                     .y = int(pointer_.y)},
                    pending_);
}

}  // namespace tv::wl
