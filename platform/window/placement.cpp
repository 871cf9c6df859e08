// Where a top-level window goes on the monitors it is shown on. All sums are
// taken in 64 bits: the rectangles come from other programs and may be
// anything.
#include "platform/window/placement.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tv::place {
namespace {

using i64 = int64_t;

i64 Right(const ScreenRect& r) { return i64(r.x) + r.w; }
i64 Top(const ScreenRect& r) { return i64(r.y) + r.h; }

int ToInt(i64 v) { return int(std::clamp<i64>(v, INT_MIN, INT_MAX)); }

i64 Overlap(const ScreenRect& a, const ScreenRect& b) {
    i64 w = std::min(Right(a), Right(b)) - std::max(a.x, b.x);
    i64 h = std::min(Top(a), Top(b)) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The common part of two rectangles; w == 0 when there is none.
ScreenRect Clip(const ScreenRect& a, const ScreenRect& b) {
    i64 l = std::max(a.x, b.x), r = std::min(Right(a), Right(b));
    i64 bt = std::max(a.y, b.y), t = std::min(Top(a), Top(b));
    if (r <= l || t <= bt) return {};
    return {int(l), int(bt), int(r - l), int(t - bt)};
}

// Squared distance from a rectangle to another: 0 when they touch or
// overlap, else that of the closest points (a big monitor far away is not
// nearer than a small one beside the window).
double Distance(const ScreenRect& a, const ScreenRect& b) {
    auto gap = [](i64 lo1, i64 hi1, i64 lo2, i64 hi2) -> double {
        if (hi1 < lo2) return double(lo2 - hi1);
        if (hi2 < lo1) return double(lo1 - hi2);
        return 0;
    };
    const double dx = gap(a.x, Right(a), b.x, Right(b)), dy = gap(a.y, Top(a), b.y, Top(b));
    return dx * dx + dy * dy;
}

// A position for an extent of `size` inside [lo, lo + len): as near `pos`
// as it can be; one that does not fit starts at `lo`.
i64 Into(i64 pos, i64 size, i64 lo, i64 len) {
    if (size >= len) return lo;
    return std::clamp(pos, lo, lo + len - size);
}

ScreenRect Inside(const ScreenRect& r, const ScreenRect& area) {
    return {ToInt(Into(r.x, r.w, area.x, area.w)), ToInt(Into(r.y, r.h, area.y, area.h)), r.w, r.h};
}

}  // namespace

std::vector<Monitor> MonitorsOf(const ScreenRect& screen, const std::vector<ScreenRect>& monitors,
                                const ScreenRect& work, const std::vector<ScreenRect>& works, int needW, int needH) {
    std::vector<Monitor> out;
    for (const ScreenRect& m : monitors)
        if (m.w > 0 && m.h > 0) out.push_back({m, m});
    if (out.empty()) out.push_back({screen, screen});
    for (size_t i = 0; i < out.size(); ++i) {
        const ScreenRect given = i < works.size() && works.size() == out.size() ? works[i] : work;
        const ScreenRect w = Clip(given, out[i].area);
        if (w.w >= std::max(1, needW) && w.h >= std::max(1, needH)) out[i].work = w;
    }
    return out;
}

size_t MonitorOf(const std::vector<Monitor>& mons, const ScreenRect& r) {
    size_t best = 0;
    i64 most = 0;
    for (size_t i = 0; i < mons.size(); ++i)
        if (i64 o = Overlap(r, mons[i].area); o > most) {
            most = o;
            best = i;
        }
    if (most > 0 || mons.empty()) return best;
    for (size_t i = 1; i < mons.size(); ++i)
        if (Distance(r, mons[i].area) < Distance(r, mons[best].area)) best = i;
    return best;
}

ScreenRect MainWindow(const ScreenRect& r, int border, const std::vector<Monitor>& mons, bool atStart) {
    if (r.w <= 0 || r.h <= 0 || mons.empty()) return r;
    i64 shown = 0;
    for (const Monitor& m : mons) shown += Overlap(r, m.area);
    if (2 * shown < i64(r.w) * r.h) {
        // Lost: wholly into the work area of the nearest monitor.
        return Inside(r, mons[MonitorOf(mons, r)].work);
    }
    if (!atStart) return r;
    ScreenRect out = r;
    const Monitor& m = mons[MonitorOf(mons, r)];
    if (!(m.work == m.area)) {
        // An edge that reaches under a panel is read against the work area's
        // edge: the monitor's corner is the work area's corner there.
        const ScreenRect &a = m.area, &wa = m.work;
        const i64 left = i64(wa.x) - a.x, bottom = i64(wa.y) - a.y;
        const i64 right = Right(a) - Right(wa), top = Top(a) - Top(wa);
        if (bottom > 0 && out.y < wa.y)
            out.y = ToInt(out.y + bottom);
        else if (top > 0 && Top(out) > Top(wa))
            out.y = ToInt(out.y - top);
        if (left > 0 && out.x < wa.x)
            out.x = ToInt(out.x + left);
        else if (right > 0 && Right(out) > Right(wa))
            out.x = ToInt(out.x - right);
    }
    // The client area lies wholly on one monitor: the nearest, moved just
    // far enough. Only the border may stand outside.
    const int b = std::clamp(border, 0, std::min(out.w, out.h) / 2);
    const ScreenRect client{ToInt(i64(out.x) + b), ToInt(i64(out.y) + b), out.w - 2 * b, out.h - 2 * b};
    for (const Monitor& mon : mons)
        if (Clip(client, mon.area) == client) return out;
    const ScreenRect fit = Inside(client, mons[MonitorOf(mons, client)].area);
    return {ToInt(i64(fit.x) - b), ToInt(i64(fit.y) - b), out.w, out.h};
}

ScreenRect Dialog(int offsetX, int offsetY, int w, int h, const ScreenRect& anchor, const std::vector<Monitor>& mons) {
    if (mons.empty()) return {offsetX, offsetY, w, h};
    const ScreenRect wa = mons[MonitorOf(mons, anchor)].work;
    return Inside({ToInt(i64(wa.x) + offsetX), ToInt(i64(wa.y) + offsetY), w, h}, wa);
}

ScreenRect MessageBox(int w, int h, const ScreenRect& owner, const std::vector<Monitor>& mons) {
    if (mons.empty()) return {0, 0, w, h};
    const ScreenRect wa = mons[MonitorOf(mons, owner)].work;
    const ScreenRect centred{ToInt(i64(wa.x) + (i64(wa.w) - w) / 2), ToInt(i64(wa.y) + (i64(wa.h) - h) / 2), w, h};
    return Inside(centred, wa);
}

}  // namespace tv::place
