// Reading the work area, struts and monitors that other programs publish.
// Every item is a 32-bit CARDINAL, which Xlib hands over sign-extended in a
// long: each is read back as unsigned and bounded before any sum.
#include "platform/display/x11/screen_parse.h"

#include <algorithm>
#include <cstdint>

namespace tv::x11 {
namespace {

using i64 = int64_t;

i64 Card(long v) { return i64(uint32_t(v)); }

// A rectangle in X coordinates clipped to the screen; w == 0 when nothing
// of it is on the screen.
struct XRect {
    i64 x = 0, y = 0, w = 0, h = 0;
};

XRect ClipToScreen(i64 x, i64 y, i64 w, i64 h, int screenW, int screenH) {
    const i64 l = std::max<i64>(x, 0), t = std::max<i64>(y, 0);
    const i64 r = std::min<i64>(x + w, screenW), b = std::min<i64>(y + h, screenH);
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
}

ScreenRect Ours(const XRect& r, int screenH) { return {int(r.x), int(screenH - (r.y + r.h)), int(r.w), int(r.h)}; }

}  // namespace

std::optional<ScreenRect> ParseWorkArea(const std::vector<long>& currentDesktop, const std::vector<long>& workArea,
                                        int screenW, int screenH) {
    if (screenW <= 0 || screenH <= 0) return std::nullopt;
    const i64 desk = currentDesktop.empty() ? 0 : Card(currentDesktop[0]);
    if (desk >= i64(workArea.size() / 4)) return std::nullopt;
    const size_t i = size_t(desk) * 4;
    // Coordinates past 2^31 are negative ones that a CARDINAL cannot hold.
    const i64 x = Card(workArea[i]), y = Card(workArea[i + 1]), w = Card(workArea[i + 2]), h = Card(workArea[i + 3]);
    if (x > INT32_MAX || y > INT32_MAX || w == 0 || h == 0) return std::nullopt;
    const XRect r = ClipToScreen(x, y, w, h, screenW, screenH);
    if (r.w == 0) return std::nullopt;
    return Ours(r, screenH);
}

std::optional<Strut> ParseStrut(const std::vector<long>& partial, const std::vector<long>& plain, int screenW,
                                int screenH) {
    const std::vector<long>& v = partial.size() >= 12 ? partial : plain;
    if (v.size() < 4 || screenW <= 0 || screenH <= 0) return std::nullopt;
    Strut s;
    s.left = long(std::min<i64>(Card(v[0]), screenW));
    s.right = long(std::min<i64>(Card(v[1]), screenW));
    s.top = long(std::min<i64>(Card(v[2]), screenH));
    s.bottom = long(std::min<i64>(Card(v[3]), screenH));
    const i64 ends[8] = {screenH, screenH, screenH, screenH, screenW, screenW, screenW, screenW};
    for (size_t k = 0; k < 8; ++k) {
        if (v.size() >= 12)
            s.range[k] = long(std::min<i64>(Card(v[4 + k]), ends[k] - 1));
        else
            s.range[k] = k % 2 ? long(ends[k] - 1) : 0;
    }
    return s;
}

ScreenRect MonitorLessStruts(const ScreenRect& monitor, const std::vector<Strut>& struts, int screenW, int screenH) {
    // In X coordinates: the monitor's edges.
    const i64 mx = monitor.x, my = i64(screenH) - (i64(monitor.y) + monitor.h);
    i64 l = mx, t = my, r = mx + monitor.w, b = my + monitor.h;
    auto crosses = [](i64 lo, i64 hi, i64 from, i64 to) { return from <= to && from < hi && to >= lo; };
    for (const Strut& s : struts) {
        // Each reservation is a strip along one edge of the screen; where it
        // reaches into the monitor, the monitor's work area ends at it.
        if (s.left > 0 && s.left > mx && crosses(my, my + monitor.h, s.range[0], s.range[1]))
            l = std::max<i64>(l, s.left);
        if (s.right > 0 && screenW - s.right < mx + monitor.w && crosses(my, my + monitor.h, s.range[2], s.range[3]))
            r = std::min<i64>(r, screenW - s.right);
        if (s.top > 0 && s.top > my && crosses(mx, mx + monitor.w, s.range[4], s.range[5])) t = std::max<i64>(t, s.top);
        if (s.bottom > 0 && screenH - s.bottom < my + monitor.h && crosses(mx, mx + monitor.w, s.range[6], s.range[7]))
            b = std::min<i64>(b, screenH - s.bottom);
    }
    if (r <= l || b <= t) return monitor;
    return Ours({l, t, r - l, b - t}, screenH);
}

ScreenRect ScreenLessStruts(const std::vector<Strut>& struts, int screenW, int screenH) {
    i64 left = 0, right = 0, top = 0, bottom = 0;
    for (const Strut& s : struts) {
        left = std::max<i64>(left, s.left);
        right = std::max<i64>(right, s.right);
        top = std::max<i64>(top, s.top);
        bottom = std::max<i64>(bottom, s.bottom);
    }
    const i64 w = std::max<i64>(1, screenW - (left + right)), h = std::max<i64>(1, screenH - (top + bottom));
    return {int(std::min<i64>(left, screenW - 1)), int(std::min<i64>(bottom, screenH - 1)), int(w), int(h)};
}

std::vector<ScreenRect> ParseMonitors(const std::vector<std::array<int, 5>>& xrandr, int screenW, int screenH) {
    std::vector<XRect> rects(xrandr.size());
    for (size_t i = 0; i < xrandr.size(); ++i)
        rects[i] = ClipToScreen(xrandr[i][0], xrandr[i][1], xrandr[i][2], xrandr[i][3], screenW, screenH);
    auto overlap = [](const XRect& a, const XRect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    std::vector<ScreenRect> out;
    for (size_t i = 0; i < xrandr.size(); ++i) {
        if (rects[i].w == 0) continue;
        bool shadowed = false;
        for (size_t k = 0; k < xrandr.size() && xrandr[i][4]; ++k)
            shadowed = shadowed || (!xrandr[k][4] && rects[k].w > 0 && overlap(rects[i], rects[k]));
        if (!shadowed) out.push_back(Ours(rects[i], screenH));
    }
    return out;
}

}  // namespace tv::x11
