// The monitors of the session for the placement rule, and what a screen
// change does: windows still at their first place go to that place in the
// new work area, and others that the change left mostly off every monitor
// come back onto the nearest one; and what a change of resolution does:
// main windows take the size of their text in the new font.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/look/system_font.h"
#include "platform/window/placement.h"
#include "platform/window/state.h"

namespace tv {
using namespace win;

std::vector<place::Monitor> CurrentMonitors(int needW, int needH) {
    Backend* b = CurrentSession().backend.get();
    return place::MonitorsOf({0, 0, b->screenWidth(), b->screenHeight()}, b->monitors(), b->workArea(), b->workAreas(),
                             needW, needH);
}

ScreenRect MainWindowRect(HWND hwnd) {
    HWND main = hwnd;
    if (!IsWindow(main) || main == HWND_DESKTOP) main = CurrentSession().mainClient;
    if (Window* w = WindowOf(TopLevelOf(main))) return {w->x, w->y, w->cx, w->cy};
    return {0, 0, 1, 1};
}

void SetListName(HWND hwnd, const std::string& name) {
    if (Window* w = WindowOf(hwnd)) w->listName = name;
}

}  // namespace tv

namespace tv::win {

void RescueWindows() {
    Session& s = CurrentSession();
    for (HWND t : std::vector<HWND>(s.zOrder)) {
        Window* w = WindowOf(t);
        if (!w || !Showing(w)) continue;
        const bool follows = FollowsWorkArea(w);
        const std::vector<place::Monitor> mons = CurrentMonitors(w->cx, w->cy);
        const int border = FrameBorderWidth(w->style);
        ScreenRect p = follows ? place::MainWindow({w->startAsked.x, w->startAsked.y, w->cx, w->cy}, border, mons, true)
                               : place::MainWindow({w->x, w->y, w->cx, w->cy}, border, mons, false);
        if (p.x == w->x && p.y == w->y) continue;
        SetWindowPosImpl(t, 0, SHORT(p.x), SHORT(p.y), 0, 0, SWP_MOVE, follows);
    }
}

namespace {

// The width of a line of the font: what widths made for text scale by.
int LineWidth(const Font& f) { return std::max(1, f.measure(std::string(look::FontFit::kColumns, 'x'))); }

void TellTree(HWND hwnd, bool resolution) {
    WinSendMsg(hwnd, TVM_LOOKCHANGED, MPFROMSHORT(resolution), 0);
    if (Window* w = WindowOf(hwnd))
        for (HWND c : std::vector<HWND>(w->children)) TellTree(c, resolution);
}

SHORT ClampSize(long v) { return SHORT(std::clamp<long>(v, 1, 0x7FFF)); }

}  // namespace

void TellLookChanged(bool resolution) {
    Session& s = CurrentSession();
    for (HWND t : std::vector<HWND>(s.zOrder)) {
        if (!WindowOf(t)) continue;
        TellTree(t, resolution);
        if (Window* w = WindowOf(t)) InvalidateAll(w);
    }
}

void RescaleWindows(const Font& before, const Font& after) {
    Session& s = CurrentSession();
    const double wide = double(LineWidth(after)) / LineWidth(before);
    const double tall = double(after.height()) / std::max(1, before.height());
    for (HWND t : std::vector<HWND>(s.zOrder)) {
        Window* w = WindowOf(t);
        if (!w || w->kind != SurfaceKind::Main || w->destroying) continue;
        // The client keeps to its text: a window one line of the old font
        // tall is one line of the new one.
        const Window* c = WindowOf(w->client);
        const int border = FrameBorderWidth(w->style);
        const int cx = c ? c->cx : std::max(0, w->cx - 2 * border), cy = c ? c->cy : std::max(0, w->cy - 2 * border);
        const long ncx = std::lround(cx * wide);
        const long ncy = cy == before.height() ? after.height() : std::lround(cy * tall);
        SetWindowPosImpl(t, 0, 0, 0, ClampSize(ncx + 2 * border), ClampSize(ncy + 2 * border), SWP_SIZE, false);
        if ((w = WindowOf(t)) == nullptr || !w->surface || !Showing(w)) continue;
        // Grown past the screen's edge: moved just far enough for its text
        // to lie on the monitor, as a place read at start is; no move of
        // the user's (see Window::scaleMoved).
        const bool follows = FollowsWorkArea(w);
        const std::vector<place::Monitor> mons = CurrentMonitors(w->cx, w->cy);
        const ScreenRect p = place::MainWindow(
            {follows ? w->startAsked.x : w->x, follows ? w->startAsked.y : w->y, w->cx, w->cy}, border, mons, true);
        if (p.x == w->x && p.y == w->y) continue;
        if (!follows) {
            if (!w->scaleMoved || w->x != w->scalePlace.x || w->y != w->scalePlace.y) w->beforeScale = {w->x, w->y};
            w->scaleMoved = true;
            w->scalePlace = {p.x, p.y};
        }
        SetWindowPosImpl(t, 0, SHORT(p.x), SHORT(p.y), 0, 0, SWP_MOVE, follows);
    }
    TellLookChanged(true);
}

}  // namespace tv::win

namespace tv::win {

void PlacedAtMap(Window* w, int x, int y) {
    if (!w->mapMoved) {
        w->mapMoved = true;
        w->beforeMap = {w->x, w->y};
    }
    w->mapPlace = {x, y};
    // Still at its first place, only where the desktop shows it. Once asked
    // again, the place asked for stays the rule's.
    if (FollowsWorkArea(w) && !w->askedAgain) w->rulePlace = {x, y};
}

void AskAgainOnScreen(Window* w) {
    if (w->askedAgain || !w->firstPlaceOnly || !w->mapMoved || w->kind != SurfaceKind::Main || !w->surface) return;
    Backend* b = CurrentSession().backend.get();
    const LONG sw = b->screenWidth(), sh = b->screenHeight();
    const POINTL asked = w->beforeMap;
    const POINTL want{std::clamp<LONG>(asked.x, 0, std::max<LONG>(0, sw - w->cx)),
                      std::clamp<LONG>(asked.y, 0, std::max<LONG>(0, sh - w->cy))};
    // Asked for a place on the screen already: the window manager had its
    // own reasons. Given the nearest place on the screen: nothing to ask.
    // Left where it was asked for (after passing places): nothing to ask.
    if ((want.x == asked.x && want.y == asked.y) || (want.x == w->x && want.y == w->y) ||
        (asked.x == w->x && asked.y == w->y))
        return;
    w->askedAgain = true;
    w->awaitingAnswer = true;
    SetWindowPosImpl(w->hwnd, 0, SHORT(want.x), SHORT(want.y), 0, 0, SWP_MOVE, true);
}

}  // namespace tv::win
