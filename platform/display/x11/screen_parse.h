// The desktop's screen properties as other programs publish them, read into
// rectangles: the work area (_NET_WORKAREA of the current desktop), the
// docks' struts (_NET_WM_STRUT_PARTIAL, _NET_WM_STRUT) and the monitors.
// Pure functions on the items as Xlib returns them (32-bit items in longs),
// so that any value another program sets is read safely, and a fuzz target
// can try them without a display.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/display/backend.h"

namespace tv::x11 {

// The work area of the current desktop in our coordinates (lower-left
// origin), clipped to the screen; none when the property is absent, too
// short for the desktop, or names no part of the screen.
std::optional<ScreenRect> ParseWorkArea(const std::vector<long>& currentDesktop, const std::vector<long>& workArea,
                                        int screenW, int screenH);

// What one dock reserves: the widths at the screen's four edges and, along
// each edge, the first and last pixel the reservation covers (X
// coordinates, top-left origin), each within the screen.
struct Strut {
    long left = 0, right = 0, top = 0, bottom = 0;
    // left_start_y, left_end_y, right_start_y, right_end_y,
    // top_start_x, top_end_x, bottom_start_x, bottom_end_x
    std::array<long, 8> range{};
};
// From _NET_WM_STRUT_PARTIAL (12 items) or else _NET_WM_STRUT (4 items,
// covering whole edges); none when neither holds enough items.
std::optional<Strut> ParseStrut(const std::vector<long>& partial, const std::vector<long>& plain, int screenW,
                                int screenH);

// A monitor (our coordinates) less the parts that the struts reserve on it;
// the monitor itself when that leaves nothing.
ScreenRect MonitorLessStruts(const ScreenRect& monitor, const std::vector<Strut>& struts, int screenW, int screenH);
// The screen less the widest strut at each edge (what is left when the
// struts are read without regard to monitors); at least 1 x 1.
ScreenRect ScreenLessStruts(const std::vector<Strut>& struts, int screenW, int screenH);

// Monitors as XRandR gives them (x, y, width, height, top-left origin, and
// 1 for one the server made by itself for an output) in our coordinates,
// each clipped to the screen; empty ones are left out, and so is one the
// server made that overlaps one the user set (xrandr --setmonitor on no
// output leaves the output's own monitor over the whole screen).
std::vector<ScreenRect> ParseMonitors(const std::vector<std::array<int, 5>>& xrandr, int screenW, int screenH);

}  // namespace tv::x11
