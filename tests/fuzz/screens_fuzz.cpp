// The screen properties that other programs publish (work area, current
// desktop, docks' struts, monitors) read from any 32-bit items, and the
// placement of the main window, the dialog and a message box on what they
// give: no read past the items, no overflow (UBSan), and every place lies
// where the rule says: a rescued window, a dialog and a box that fit lie
// wholly inside the chosen work area, which lies inside its monitor.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display/x11/screen_parse.h"
#include "platform/window/placement.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t next() {
        uint32_t v = 0;
        const size_t k = n < 4 ? n : 4;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    // An item as Xlib hands a 32-bit CARDINAL over: sign-extended in a long.
    long item() { return long(int32_t(next())); }
    std::vector<long> items(size_t max) {
        std::vector<long> v(n ? next() % (max + 1) : 0);
        for (long& x : v) x = item();
        return v;
    }
};

bool Inside(const tv::ScreenRect& r, const tv::ScreenRect& a) {
    return r.x >= a.x && r.y >= a.y && int64_t(r.x) + r.w <= int64_t(a.x) + a.w &&
           int64_t(r.y) + r.h <= int64_t(a.y) + a.h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int sw = int(in.next() % 20000) + 1, sh = int(in.next() % 20000) + 1;
    const std::vector<long> desk = in.items(2), wa = in.items(24);
    std::vector<tv::x11::Strut> struts;
    for (uint32_t k = in.next() % 4; k > 0; --k) {
        const std::vector<long> partial = in.items(14), plain = in.items(5);
        if (auto s = tv::x11::ParseStrut(partial, plain, sw, sh)) struts.push_back(*s);
    }
    std::vector<std::array<int, 5>> raw(in.next() % 5);
    for (auto& m : raw)
        for (int& v : m) v = int(in.next());
    const std::vector<tv::ScreenRect> monitors = tv::x11::ParseMonitors(raw, sw, sh);
    const tv::ScreenRect screen{0, 0, sw, sh};
    for (const tv::ScreenRect& m : monitors)
        if (!Inside(m, screen) || m.w <= 0 || m.h <= 0) std::abort();
    const std::optional<tv::ScreenRect> work = tv::x11::ParseWorkArea(desk, wa, sw, sh);
    if (work && !Inside(*work, screen)) std::abort();
    std::vector<tv::ScreenRect> works;
    for (const tv::ScreenRect& m : monitors) {
        const tv::ScreenRect w = tv::x11::MonitorLessStruts(m, struts, sw, sh);
        if (!Inside(w, m) || w.w <= 0 || w.h <= 0) std::abort();
        works.push_back(w);
    }
    const tv::ScreenRect less = tv::x11::ScreenLessStruts(struts, sw, sh);
    if (less.w <= 0 || less.h <= 0) std::abort();

    const int ww = int(in.next() % 3000) + 1, wh = int(in.next() % 3000) + 1;
    const tv::ScreenRect win{int(in.next()), int(in.next()), ww, wh};
    const bool perMonitor = in.next() & 1;
    const std::vector<tv::place::Monitor> mons = tv::place::MonitorsOf(
        screen, monitors, work ? *work : less, perMonitor ? works : std::vector<tv::ScreenRect>{}, ww, wh);
    for (const tv::place::Monitor& m : mons)
        if (!Inside(m.work, m.area)) std::abort();
    const int border = int(in.next() % 4);
    for (bool atStart : {false, true}) {
        const tv::ScreenRect p = tv::place::MainWindow(win, border, mons, atStart);
        if (p.w != win.w || p.h != win.h) std::abort();
        // Mostly off every monitor before: wholly in the nearest work area
        // after, where it fits.
        int64_t shown = 0;
        for (const tv::place::Monitor& m : mons) {
            const int64_t w = std::min<int64_t>(int64_t(win.x) + win.w, int64_t(m.area.x) + m.area.w) -
                              std::max<int64_t>(win.x, m.area.x);
            const int64_t h = std::min<int64_t>(int64_t(win.y) + win.h, int64_t(m.area.y) + m.area.h) -
                              std::max<int64_t>(win.y, m.area.y);
            if (w > 0 && h > 0) shown += w * h;
        }
        const tv::ScreenRect near = mons[tv::place::MonitorOf(mons, win)].work;
        if (2 * shown < int64_t(ww) * wh && ww <= near.w && wh <= near.h && !Inside(p, near)) std::abort();
    }
    const tv::ScreenRect dlg = tv::place::Dialog(int(in.next() % 5000), int(in.next() % 5000), ww, wh, win, mons);
    const tv::ScreenRect box = tv::place::MessageBox(ww, wh, win, mons);
    const tv::ScreenRect wa0 = mons[tv::place::MonitorOf(mons, win)].work;
    if (ww <= wa0.w && wh <= wa0.h && (!Inside(dlg, wa0) || !Inside(box, wa0))) std::abort();
    return 0;
}
