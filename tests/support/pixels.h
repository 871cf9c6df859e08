// Looking at drawn pixels in tests.
#pragma once

#include <algorithm>

#include "platform/graphics/canvas.h"

namespace tv::test {

// Bounding box of the pixels inside `area` for which `ink(pixel)` holds;
// empty when there are none.
template <class IsInk>
tv::PixRect InkBox(const tv::Canvas& c, IsInk ink, tv::PixRect area) {
    area = area.intersect(c.bounds());
    int x0 = area.x + area.w, y0 = area.y + area.h, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x)
            if (ink(c.at(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace tv::test
