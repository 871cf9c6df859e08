// The screen: its size and monitors (XRandR), the work area that panels and
// docks leave free (_NET_WORKAREA, or the screen minus the docks' struts when
// no window manager publishes one) and the resolution (Xft.dpi).
#include "platform/display/x11/resources.h"
#include "platform/display/x11/screen_parse.h"
#include "platform/display/x11/x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

namespace tv::x11 {
namespace {

// A property of 32-bit items (returned as longs by Xlib); empty when absent.
std::vector<long> LongProperty(Display* d, Window w, Atom prop, Atom type, long max = 1024) {
    std::vector<long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, max, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && actual == type) {
            const long* v = reinterpret_cast<const long*>(data);
            out.assign(v, v + count);
        }
        XFree(data);
    }
    return out;
}

Bool IsResourceChange(Display*, XEvent* e, XPointer root) {
    return e->type == PropertyNotify && e->xproperty.window == *reinterpret_cast<Window*>(root) &&
           e->xproperty.atom == XA_RESOURCE_MANAGER;
}

}  // namespace

void X11Backend::readScreens() {
    screenW_ = DisplayWidth(dpy_, screen_);
    screenH_ = DisplayHeight(dpy_, screen_);
    monitors_.clear();
    if (randr_) {
        int n = 0;
        if (XRRMonitorInfo* m = XRRGetMonitors(dpy_, root_, True, &n)) {
            std::vector<std::array<int, 5>> raw;
            for (int i = 0; i < n; ++i)
                raw.push_back({m[i].x, m[i].y, m[i].width, m[i].height, m[i].automatic ? 1 : 0});
            XRRFreeMonitors(m);
            monitors_ = ParseMonitors(raw, screenW_, screenH_);
        }
    }
    if (monitors_.empty()) monitors_.push_back({0, 0, screenW_, screenH_});
    readWorkArea();
}

std::vector<ScreenRect> X11Backend::monitors() const { return monitors_; }

void X11Backend::readWorkArea() {
    const std::optional<ScreenRect> wa =
        ParseWorkArea(LongProperty(dpy_, root_, a_.NET_CURRENT_DESKTOP, XA_CARDINAL, 1),
                      LongProperty(dpy_, root_, a_.NET_WORKAREA, XA_CARDINAL), screenW_, screenH_);
    haveWorkArea_ = wa.has_value();
    if (wa) workArea_ = *wa;
    const bool start = !haveWorkArea_ && !watchingDocks_;
    watchDocks(!haveWorkArea_);
    if (!haveWorkArea_) readStruts(start);
}

void X11Backend::watchDocks(bool watch) {
    if (watch == watchingDocks_) return;
    watchingDocks_ = watch;
    XSelectInput(dpy_, root_, PropertyChangeMask | StructureNotifyMask | (watch ? SubstructureNotifyMask : 0));
}

// A window of another client mapped, unmapped or gone, or its strut changed:
// the work area may be another now.
void X11Backend::onRootChild(const XEvent& e) {
    if (haveWorkArea_) return;
    if (e.type == MapNotify || e.type == UnmapNotify) {
        const Window w = e.type == MapNotify ? e.xmap.window : e.xunmap.window;
        for (const auto& [id, s] : surfaces_)  // ours reserve nothing
            if (s.win == w || std::find(std::begin(s.outline), std::end(s.outline), w) != std::end(s.outline)) return;
        if (e.type == MapNotify) {
            if (e.xmap.override_redirect) return;  // menus, tooltips: no docks
            XSelectInput(dpy_, w, PropertyChangeMask);
        }
    }
    const ScreenRect before = strutArea_;
    const std::vector<ScreenRect> beforeEach = workAreas();
    readStruts(false);
    if (strutArea_ == before && workAreas() == beforeEach) return;
    InputEvent c;
    c.type = InputEvent::Type::ScreenChanged;
    push(c);
}

ScreenRect X11Backend::workArea() const { return haveWorkArea_ ? workArea_ : strutArea_; }

std::vector<ScreenRect> X11Backend::workAreas() const {
    if (haveWorkArea_) return {};
    std::vector<ScreenRect> out;
    for (const ScreenRect& m : monitors_) out.push_back(MonitorLessStruts(m, struts_, screenW_, screenH_));
    return out;
}

// Without a published work area: each monitor less the struts that mapped
// top-level windows (docks, panels) reserve on it. When watching starts,
// the windows' strut properties are watched too, as a dock may set them
// after it was mapped.
void X11Backend::readStruts(bool watchStruts) {
    std::vector<Strut> struts;
    Window rootRet = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy_, root_, &rootRet, &parent, &kids, &n)) {
        for (unsigned k = 0; k < n; ++k) {
            if (watchStruts && !surfaceOfWindow(kids[k])) XSelectInput(dpy_, kids[k], PropertyChangeMask);
            XWindowAttributes at;
            if (!XGetWindowAttributes(dpy_, kids[k], &at) || at.map_state != IsViewable) continue;
            std::vector<long> partial = LongProperty(dpy_, kids[k], a_.NET_WM_STRUT_PARTIAL, XA_CARDINAL, 12);
            std::vector<long> plain;
            if (partial.size() < 12) plain = LongProperty(dpy_, kids[k], a_.NET_WM_STRUT, XA_CARDINAL, 4);
            if (std::optional<Strut> st = ParseStrut(partial, plain, screenW_, screenH_)) struts.push_back(*st);
        }
        if (kids) XFree(kids);
    }
    struts_ = std::move(struts);
    strutArea_ = ScreenLessStruts(struts_, screenW_, screenH_);
}

// Xft.dpi from the resources on the root window (xrdb), 96 when unset.
// Only the first kMaxResourceBytes are read.
void X11Backend::readDpi() {
    // Changes announced so far are all in what is read now: their notices
    // go unread, so that a burst of changes costs one read. Later ones come
    // as news again.
    XEvent e;
    while (XCheckIfEvent(dpy_, &e, IsResourceChange, reinterpret_cast<XPointer>(&root_))) {}
    dpi_ = 96;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, XA_RESOURCE_MANAGER, 0, long(kMaxResourceBytes / 4), False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8)
            if (std::optional<int> dpi = DpiFromResources({reinterpret_cast<const char*>(data), count})) dpi_ = *dpi;
        XFree(data);
    }
}

bool X11Backend::windowManagerRunning() {
    auto check = [&](Window w) {
        std::vector<long> v = LongProperty(dpy_, w, a_.NET_SUPPORTING_WM_CHECK, XA_WINDOW, 1);
        return v.empty() ? Window(0) : Window(v[0]);
    };
    Window w = check(root_);
    return w != 0 && check(w) == w;
}

// The AT-SPI bus that assistive technology announces on the display: the
// root window's AT_SPI_BUS property (a string), "" when there is none.
std::optional<std::string> X11Backend::accessibilityBus() const {
    const Atom atom = XInternAtom(dpy_, "AT_SPI_BUS", True);
    if (atom == 0) return std::string();  // never interned: nobody set it
    std::string value;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, atom, 0, 1024, False, AnyPropertyType, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 8) value.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return value;
}

}  // namespace tv::x11
