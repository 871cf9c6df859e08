// Keys and typed text: the key's symbols and the text the input method
// (XIM) gives, so that dead keys and compose sequences give their
// character, handed to the translator of platform/display/keys.h.
#include "platform/display/x11/x11.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstring>
#include <string>

namespace tv::x11 {
namespace {

// The character of a keysym as a code point, 0 when it has none.
unsigned CharOf(KeySym k) {
    if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return unsigned(k);
    if ((k & 0xFF000000) == 0x01000000) return unsigned(k & 0x00FFFFFF);
    return 0;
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
    // Text committed by the input method on its own (a composed character).
    if (code == 0) {
        if (IsPrintable(text)) {
            InputEvent t;
            t.type = InputEvent::Type::Text;
            t.surface = id;
            t.text = text;
            push(t);
        }
        return;
    }
    const KeySym base = XkbKeycodeToKeysym(dpy_, KeyCode(code), 0, 0);
    if (sym == NoSymbol) sym = XkbKeycodeToKeysym(dpy_, KeyCode(code), 0, (k.state & ShiftMask) ? 1 : 0);

    const POINTL p = pointerOn(s, k.window, k.x, k.y, k.x_root, k.y_root);
    keys_.translate({.code = code,
                     .up = up,
                     .sym = sym,
                     .base = base,
                     .symChar = CharOf(sym),
                     .baseChar = CharOf(base),
                     .shift = (k.state & ShiftMask) != 0,
                     .ctrl = (k.state & ControlMask) != 0,
                     .alt = (k.state & Mod1Mask) != 0,
                     .text = std::move(text),
                     .surface = id,
                     .x = int(p.x),
                     .y = int(p.y)},
                    pending_);
}

}  // namespace tv::x11
