// Where top-level windows go: the one rule for the main window (at start and
// after screen changes), the settings dialog and the message boxes. Pure
// functions on rectangles in screen coordinates (lower-left origin, y
// upwards), free of any display system, so that every backend shares them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/display/backend.h"

namespace tv::place {

// A monitor and the part of it that panels and docks leave free.
struct Monitor {
    ScreenRect area;
    ScreenRect work;
};

// The monitors (the whole screen where there are none) with their work
// areas: the one given for each monitor (`works`, same order) or else the
// desktop's work area `work`, clipped to the monitor. A work area that is
// empty there, or leaves less than `needW` x `needH`, is absurd and the
// monitor itself serves.
std::vector<Monitor> MonitorsOf(const ScreenRect& screen, const std::vector<ScreenRect>& monitors,
                                const ScreenRect& work, const std::vector<ScreenRect>& works = {}, int needW = 1,
                                int needH = 1);

// The monitor holding most of `r`; where none holds any of it, the nearest.
size_t MonitorOf(const std::vector<Monitor>& mons, const ScreenRect& r);

// The main window at `r`, whose border is `border` wide. A window mostly
// outside every monitor comes wholly into the work area of the nearest one.
// With `atStart` (before the window is first shown), an edge that reaches
// under a panel is read against the work area's edge, and a client area
// partly outside every monitor moves just far enough to lie wholly on the
// nearest one: only the border may lie outside.
ScreenRect MainWindow(const ScreenRect& r, int border, const std::vector<Monitor>& mons, bool atStart);

// A dialog of size w x h whose template puts it at `offset` from the
// lower-left corner of the work area of the monitor that holds `anchor`
// (the main window), kept wholly inside that work area; one larger than it
// keeps its lower-left corner (the buttons) in sight.
ScreenRect Dialog(int offsetX, int offsetY, int w, int h, const ScreenRect& anchor, const std::vector<Monitor>& mons);

// A message box of size w x h: centred on the work area of the monitor that
// holds `owner`, wholly inside it where it fits.
ScreenRect MessageBox(int w, int h, const ScreenRect& owner, const std::vector<Monitor>& mons);

}  // namespace tv::place
