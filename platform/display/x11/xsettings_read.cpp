// The desktop's XSETTINGS, read from the settings manager's window and
// followed while it changes them or another manager takes over.
#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display/x11/x11.h"
#include "platform/display/x11/xsettings.h"

namespace tv::x11 {

void X11Backend::readXSettings() {
    if (!xsettingsSelection_) {
        char name[32];
        std::snprintf(name, sizeof name, "_XSETTINGS_S%d", screen_);
        xsettingsSelection_ = XInternAtom(dpy_, name, False);
        xsettingsProperty_ = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
        xsettingsManager_ = XInternAtom(dpy_, "MANAGER", False);
    }
    xsettings_ = XSettings{};
    const Window owner = XGetSelectionOwner(dpy_, xsettingsSelection_);
    if (owner != xsettingsOwner_) {
        xsettingsOwner_ = owner;
        // Its changes, and its end (a new manager announces itself on the root).
        if (owner) XSelectInput(dpy_, owner, PropertyChangeMask | StructureNotifyMask);
    }
    if (!owner) return;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, owner, xsettingsProperty_, 0, long(kXSettingsMaxBytes / 4), False, xsettingsProperty_,
                           &type, &format, &count, &after, &data) != Success ||
        !data)
        return;
    // A property larger than the bound is not taken in part.
    if (format == 8 && after == 0) {
        if (auto parsed = ParseXSettings(std::string_view(reinterpret_cast<const char*>(data), count)))
            xsettings_ = *parsed;
    }
    XFree(data);
}

void X11Backend::updateDpi() {
    readDpi();
    // The desktop's setting comes before the X resources, as toolkits take it.
    if (xsettings_.dpi) dpi_ = *xsettings_.dpi;
}

bool X11Backend::onXSettingsEvent(const XEvent& e) {
    bool changed = false;
    if (e.type == PropertyNotify && xsettingsOwner_ && e.xproperty.window == xsettingsOwner_ &&
        e.xproperty.atom == xsettingsProperty_) {
        changed = true;
    } else if (e.type == DestroyNotify && xsettingsOwner_ && e.xdestroywindow.window == xsettingsOwner_) {
        xsettingsOwner_ = 0;
        changed = true;
    } else if (e.type == ClientMessage && xsettingsManager_ && e.xclient.message_type == xsettingsManager_ &&
               e.xclient.format == 32 && Atom(e.xclient.data.l[1]) == xsettingsSelection_) {
        changed = true;
    }
    if (!changed) return false;
    readXSettings();
    InputEvent s;
    s.type = InputEvent::Type::ScreenChanged;
    push(s);
    followDpi();
    return true;
}

void X11Backend::followDpi() {
    const int before = dpi_;
    updateDpi();
    if (dpi_ == before) return;
    InputEvent r;
    r.type = InputEvent::Type::ResolutionChanged;
    r.x = dpi_;
    push(r);
}

std::string X11Backend::themeName() const {
    // GTK_THEME, set for one program or session, wins over the desktop's theme.
    if (const char* t = std::getenv("GTK_THEME"); t && *t) return t;
    return xsettings_.themeName;
}

}  // namespace tv::x11
