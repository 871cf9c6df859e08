// The monitors of the session for the placement rule, and what a screen
// change does: windows still at their first place go to that place in the
// new work area, and others that the change left mostly off every monitor
// come back onto the nearest one.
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
