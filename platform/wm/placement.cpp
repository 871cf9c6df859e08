// Where a top-level window goes on the screen it is shown on; after a screen
// change, windows still at their first place go to that place in the new
// work area, and others that the change left off every monitor come back.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/wm/state.h"

namespace tv {
namespace {

long long Overlap(const ScreenRect& a, const ScreenRect& b) {
    long long w = std::min<long long>(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    long long h = std::min<long long>(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
    int l = std::max(a.x, b.x), r = std::min(a.x + a.w, b.x + b.w);
    int bt = std::max(a.y, b.y), t = std::min(a.y + a.h, b.y + b.h);
    if (r <= l || t <= bt) return a;
    return {l, bt, r - l, t - bt};
}

// Squared distance between the centres of two rectangles.
long long Distance(const ScreenRect& a, const ScreenRect& b) {
    long long dx = (2LL * a.x + a.w) - (2LL * b.x + b.w), dy = (2LL * a.y + a.h) - (2LL * b.y + b.h);
    return dx * dx + dy * dy;
}

int Into(int pos, int size, int lo, int len) {
    if (size >= len) return lo;
    return std::clamp(pos, lo, lo + len - size);
}

}  // namespace

ScreenRect PlaceOnScreen(const ScreenRect& r, const ScreenRect& screen, const ScreenRect& work,
                         const std::vector<ScreenRect>& monitors, bool atStart) {
    std::vector<ScreenRect> mons = monitors.empty() ? std::vector<ScreenRect>{screen} : monitors;
    if (r.w <= 0 || r.h <= 0) return r;
    long long shown = 0;
    for (const ScreenRect& m : mons) shown += Overlap(r, m);
    const long long area = 1LL * r.w * r.h;
    if (2 * shown < area) {
        // Lost: wholly into the work area of the nearest monitor.
        const ScreenRect* best = &mons.front();
        for (const ScreenRect& m : mons)
            if (Distance(r, m) < Distance(r, *best)) best = &m;
        ScreenRect wa = Intersection(work, *best);
        return {Into(r.x, r.w, wa.x, wa.w), Into(r.y, r.h, wa.y, wa.h), r.w, r.h};
    }
    if (!atStart || work == screen) return r;
    // An edge that reaches under a panel is read against the work area's
    // edge: the screen's origin is the work area's lower-left corner there.
    ScreenRect out = r;
    const int left = work.x - screen.x, bottom = work.y - screen.y;
    const int right = (screen.x + screen.w) - (work.x + work.w), top = (screen.y + screen.h) - (work.y + work.h);
    if (bottom > 0 && out.y < work.y) out.y += bottom;
    else if (top > 0 && out.y + out.h > work.y + work.h) out.y -= top;
    if (left > 0 && out.x < work.x) out.x += left;
    else if (right > 0 && out.x + out.w > work.x + work.w) out.x -= right;
    return out;
}

}  // namespace tv

namespace tv::wm {

void RescueWindows() {
    Session& s = CurrentSession();
    Backend* b = s.backend.get();
    const ScreenRect screen{0, 0, b->screenWidth(), b->screenHeight()};
    const ScreenRect work = b->workArea();
    const std::vector<ScreenRect> monitors = b->monitors();
    for (HWND t : std::vector<HWND>(s.zOrder)) {
        Window* w = WindowOf(t);
        if (!w || !Showing(w)) continue;
        const bool follows = FollowsWorkArea(w);
        ScreenRect p = follows ? PlaceOnScreen({w->startAsked.x, w->startAsked.y, w->cx, w->cy}, screen, work,
                                               monitors, true)
                               : PlaceOnScreen({w->x, w->y, w->cx, w->cy}, screen, work, monitors, false);
        if (p.x == w->x && p.y == w->y) continue;
        SetWindowPosImpl(t, 0, SHORT(p.x), SHORT(p.y), 0, 0, SWP_MOVE, follows);
    }
}

}  // namespace tv::wm
