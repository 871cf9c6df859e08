// Drawing helpers shared by the control classes, in the look of look.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/api.h"
#include "platform/look/look.h"
#include "platform/window/window.h"

namespace tv::controls {

RECTL Rect(LONG l, LONG b, LONG r, LONG t);
RECTL Inset(const RECTL& rc, LONG d);
// The window's own rectangle, origin at its corner.
RECTL ClientRect(HWND hwnd);
// 1-pixel edges: top and left in one colour, bottom and right in the other.
void Edge(HPS hps, const RECTL& rc, uint32_t topLeft, uint32_t bottomRight);
// The keyboard focus: a dotted outline.
void FocusRect(HPS hps, const RECTL& rc);
int TextWidth(std::string_view s);
int FontHeight();
// One line through WinDrawText, so that every control text is recorded like
// the program's own drawing.
void Text(HPS hps, const std::string& s, RECTL rc, USHORT flags, LONG color = CLR_NEUTRAL);
// A filled circle as horizontal spans, centred at (cx, cy) with radius r.
void Disc(HPS hps, double cx, double cy, double r, uint32_t argb);
bool HasFocus(HWND hwnd);

}  // namespace tv::controls
