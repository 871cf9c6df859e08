// Keys and typed text. Every press and release is one Key event (with a
// virtual key where the key has one); characters typed without Ctrl or Alt
// arrive once, as Text, through the input method (XIM), so that dead keys
// and compose sequences give their character; a character key pressed with
// Ctrl or Alt comes as a Key event with KC_CHAR and no Text.
#include "platform/display/x11/x11.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstring>
#include <string>

namespace tv::x11 {
namespace {

USHORT VirtualKeyOf(KeySym k, bool shift) {
    switch (k) {
    case XK_BackSpace:
        return VK_BACKSPACE;
    case XK_Tab:
        return shift ? VK_BACKTAB : VK_TAB;
    case XK_ISO_Left_Tab:
        return VK_BACKTAB;
    case XK_Return:
        return VK_NEWLINE;
    case XK_KP_Enter:
        return VK_ENTER;
    case XK_Escape:
        return VK_ESC;
    case XK_space:
        return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior:
        return VK_PAGEUP;
    case XK_Next:
    case XK_KP_Next:
        return VK_PAGEDOWN;
    case XK_End:
    case XK_KP_End:
        return VK_END;
    case XK_Home:
    case XK_KP_Home:
        return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
        return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
        return VK_UP;
    case XK_Right:
    case XK_KP_Right:
        return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
        return VK_DOWN;
    case XK_Print:
        return VK_PRINTSCRN;
    case XK_Insert:
    case XK_KP_Insert:
        return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
        return VK_DELETE;
    case XK_Scroll_Lock:
        return VK_SCRLLOCK;
    case XK_Num_Lock:
        return VK_NUMLOCK;
    case XK_Caps_Lock:
        return VK_CAPSLOCK;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Break:
        return VK_BREAK;
    case XK_Sys_Req:
        return VK_SYSRQ;
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CTRL;
    case XK_Alt_L:
    case XK_Meta_L:
        return VK_ALT;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return VK_ALTGRAF;
    default:
        break;
    }
    if (k >= XK_F1 && k <= XK_F12) return USHORT(VK_F1 + (k - XK_F1));
    return 0;
}

bool IsModifier(KeySym k) { return IsModifierKey(k) || k == XK_ISO_Level3_Shift || k == XK_Mode_switch; }

// The character of a keysym as a code point, 0 when it has none.
unsigned CharOf(KeySym k) {
    if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return unsigned(k);
    if ((k & 0xFF000000) == 0x01000000) return unsigned(k & 0x00FFFFFF);
    return 0;
}

bool Printable(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

// The input method of the locale's compose table. The program runs in the
// C locale; the method is opened in a UTF-8 one so that it composes to any
// character, and the program's locale is put back afterwards.
void X11Backend::openInputMethod() {
    std::string saved = std::setlocale(LC_CTYPE, nullptr) ? std::setlocale(LC_CTYPE, nullptr) : "C";
    const char* loc = std::setlocale(LC_CTYPE, "");
    if (!loc || (!std::strstr(loc, "UTF-8") && !std::strstr(loc, "utf8"))) loc = std::setlocale(LC_CTYPE, "C.UTF-8");
    if (loc && XSupportsLocale()) {
        XSetLocaleModifiers("");
        xim_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
        if (!xim_) {
            XSetLocaleModifiers("@im=none");  // the built-in compose table
            xim_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

void X11Backend::needInputMethod() {
    if (imTried_) return;
    imTried_ = true;
    openInputMethod();
    for (auto& [id, s] : surfaces_) createInputContext(s);
}

void X11Backend::createInputContext(Surface& s) {
    if (!xim_ || !s.win || s.xic) return;
    s.xic = XCreateIC(xim_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.win, XNFocusWindow,
                      s.win, nullptr);
    if (!s.xic) return;
    long mask = 0;
    if (!XGetICValues(s.xic, XNFilterEvents, &mask, nullptr) && mask) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, s.win, &a)) XSelectInput(dpy_, s.win, a.your_event_mask | mask);
    }
}

void X11Backend::onKey(Surface* s, XKeyEvent& k) {
    const SurfaceId id = s ? s->id : 0;
    const bool up = k.type == KeyRelease;
    const unsigned code = k.keycode & 0xFF;

    std::string text;
    KeySym sym = NoSymbol;
    if (!up && s && s->xic) {
        char buf[64];
        Status st = 0;
        int n = Xutf8LookupString(s->xic, &k, buf, sizeof buf - 1, &sym, &st);
        if (st == XBufferOverflow) {
            std::string big(size_t(n) + 1, '\0');
            n = Xutf8LookupString(s->xic, &k, big.data(), int(big.size()) - 1, &sym, &st);
            text.assign(big.data(), size_t(std::max(0, n)));
        } else if (st == XLookupChars || st == XLookupBoth) {
            text.assign(buf, size_t(std::max(0, n)));
        }
        if (st != XLookupKeySym && st != XLookupBoth) sym = NoSymbol;
    } else {
        char buf[16];
        int n = XLookupString(&k, buf, sizeof buf, &sym, nullptr);
        if (!up && n > 0) text.assign(buf, size_t(n));
    }
    auto pushText = [&] {
        InputEvent t;
        t.type = InputEvent::Type::Text;
        t.surface = id;
        t.text = text;
        push(t);
    };
    // Text committed by the input method on its own (a composed character).
    if (code == 0) {
        if (Printable(text)) pushText();
        return;
    }
    const KeySym base = XkbKeycodeToKeysym(dpy_, KeyCode(code), 0, 0);
    if (sym == NoSymbol) sym = XkbKeycodeToKeysym(dpy_, KeyCode(code), 0, (k.state & ShiftMask) ? 1 : 0);

    USHORT kc = 0;
    if (k.state & ShiftMask) kc |= KC_SHIFT;
    if (k.state & ControlMask) kc |= KC_CTRL;
    if (k.state & Mod1Mask) kc |= KC_ALT;
    if (up) kc |= KC_KEYUP;
    if (!up && keyDown_[code]) kc |= KC_PREVDOWN;

    if (base == XK_Menu) {
        // The context-menu key acts like a press of button 2.
        if (!up && !keyDown_[code]) {
            InputEvent c;
            c.type = InputEvent::Type::ContextMenu;
            c.surface = id;
            push(c);
        }
        keyDown_[code] = !up;
        return;
    }

    USHORT vk = VirtualKeyOf(sym, (k.state & ShiftMask) != 0);
    if (!vk) vk = VirtualKeyOf(base, (k.state & ShiftMask) != 0);
    USHORT ch = 0;
    bool sendText = false;
    if (vk) {
        kc |= KC_VIRTUALKEY;
        sendText = !up && vk == VK_SPACE && Printable(text) && !(k.state & (ControlMask | Mod1Mask));
    } else if (!IsModifier(sym)) {
        const bool shortcut = (k.state & (ControlMask | Mod1Mask)) != 0;
        bool charKey;
        if (up) {
            charKey = charPress_[code];
        } else {
            charKey = shortcut || !Printable(text);
            charPress_[code] = charKey;
        }
        if (charKey) {
            unsigned c = CharOf(sym);
            if (!c) c = CharOf(base);
            if (c && c < 0x10000) {
                kc |= KC_CHAR;
                ch = USHORT(c);
            }
        } else {
            sendText = !up;
        }
    }
    if (up && IsModifier(sym) && lastKeycode_ == code) kc |= KC_LONEKEY;
    if (!up && !keyDown_[code]) lastKeycode_ = code;
    keyDown_[code] = !up;

    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.surface = id;
    e.kc = kc;
    e.vk = vk;
    e.ch = ch;
    e.keysym = sym != NoSymbol ? sym : base;
    e.scancode = code;
    if (!up) e.text = text;
    POINTL p = fromRoot(k.x_root, k.y_root);
    e.x = p.x;
    e.y = p.y;
    push(e);
    if (sendText) pushText();
}

}  // namespace tv::x11
