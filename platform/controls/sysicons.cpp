// The system icons of message boxes, drawn in the look's colours at the
// look's scale: question and information on a blue disc, stop on a red one,
// warning as a yellow triangle; in high contrast in the text's colour and
// the face's.
#include <cmath>

#include "platform/controls/controls.h"
#include "platform/look/look.h"
#include "platform/window/window.h"

namespace tv {

bool SystemIcon(USHORT id, Canvas* out) {
    const USHORT icon = USHORT(id & ~kSystemIconBase);
    if ((id & kSystemIconBase) != kSystemIconBase ||
        (icon != MB_ICONQUESTION && icon != MB_ICONEXCLAMATION && icon != MB_ICONASTERISK && icon != MB_ICONHAND))
        return false;
    const int n = look::Scaled(look::kBoxIcon);
    const double k = look::Factor();
    Canvas c(n, n, 0);
    const double r = n / 2.0;
    const look::IconColors& colors = look::Icons();
    uint32_t fill = colors.info, ink = colors.mark;
    const char* glyph = "?";
    if (icon == MB_ICONEXCLAMATION) {
        // A warning triangle with a dark edge.
        fill = colors.warning;
        ink = colors.warningMark;
        glyph = "!";
        for (int py = 0; py < n; ++py) {
            const double half = (py + 0.5) * 0.58;  // widens downwards
            for (int px = 0; px < n; ++px) {
                const double d = std::fabs(px + 0.5 - r);
                if (py >= 2 * k && py < n - k && d <= half)
                    c.set(px, py, d > half - 1.6 * k || py >= n - 3 * k ? colors.warningEdge : fill);
            }
        }
    } else {
        if (icon == MB_ICONHAND) fill = colors.stop, glyph = "X";
        if (icon == MB_ICONASTERISK) glyph = "i";
        for (int py = 0; py < n; ++py)
            for (int px = 0; px < n; ++px) {
                const double dx = px + 0.5 - r, dy = py + 0.5 - r, d = std::sqrt(dx * dx + dy * dy);
                if (d <= r - 1)
                    c.set(px, py, fill);
                else if (d <= r)
                    c.blendPixel(px, py, fill, uint8_t((r - d) * 255), c.bounds());
            }
    }
    if (Font* f = SystemFont()) {
        const int gw = f->measure(glyph);
        const int top = (n - f->height()) / 2 + (icon == MB_ICONEXCLAMATION ? int(4 * k) : 0);
        for (int b = 0; b < int(k) + 1; ++b)  // bold
            f->draw(c, (n - gw) / 2 + b, top, glyph, ink, c.bounds());
    }
    *out = std::move(c);
    return true;
}

}  // namespace tv
