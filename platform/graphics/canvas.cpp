// The pixel canvas: filling, blending, copying and outlines, always clipped.
#include <algorithm>

#include "platform/graphics/canvas.h"

namespace tv {

// Pixels sit in one row-major vector. The rectangle operations first intersect the request with
// the caller's clip and with bounds(), so they index the destination without further checks; the
// single-pixel ones test the coordinates instead. blendPixel and blit mix through Blend, while
// fillRect, and frameRect through it, overwrite pixels, alpha included.
PixRect PixRect::intersect(const PixRect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    // Disjoint or merely touching rectangles get zero size, never a negative one, so loops over
    // the result do not run: x 0..10 against 10..15 gives l = r = 10.
    if (r <= l || b <= t) return {l, t, 0, 0};
    return {l, t, r - l, b - t};
}

Canvas::Canvas(int w, int h, uint32_t fill) { resize(w, h, fill); }

void Canvas::resize(int w, int h, uint32_t fill) {
    w_ = std::max(0, w);
    h_ = std::max(0, h);
    px_.assign(size_t(w_) * size_t(h_), fill);
}

uint32_t Canvas::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return px_[size_t(y) * size_t(w_) + size_t(x)];
}

void Canvas::set(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    px_[size_t(y) * size_t(w_) + size_t(x)] = argb;
}

void Canvas::fillRect(const PixRect& r, uint32_t argb, const PixRect& clip) {
    PixRect c = r.intersect(clip).intersect(bounds());
    for (int y = c.y; y < c.y + c.h; ++y) std::fill_n(&px_[size_t(y) * size_t(w_) + size_t(c.x)], c.w, argb);
}

namespace {
// Source-over blending of `src` with an extra 0..255 coverage.
uint32_t Blend(uint32_t dst, uint32_t src, unsigned coverage) {
    unsigned a = ((src >> 24) & 0xFF) * coverage / 255;
    if (a == 0) return dst;
    if (a == 255) return src | 0xFF000000u;
    unsigned da = (dst >> 24) & 0xFF;
    auto ch = [&](int shift) {
        unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return (s * a + d * (255 - a) + 127) / 255;
    };
    // An opaque destination stays opaque: a = 64 gives 64 + 255 * 191 / 255 = 255.
    unsigned oa = a + da * (255 - a) / 255;
    return (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}
}  // namespace

void Canvas::blendPixel(int x, int y, uint32_t argb, uint8_t coverage, const PixRect& clip) {
    if (!clip.contains(x, y) || x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint32_t& d = px_[size_t(y) * size_t(w_) + size_t(x)];
    d = Blend(d, argb, coverage);
}

void Canvas::blit(const Canvas& src, int dx, int dy, const PixRect& clip) {
    PixRect c = PixRect{dx, dy, src.width(), src.height()}.intersect(clip).intersect(bounds());
    for (int y = c.y; y < c.y + c.h; ++y)
        for (int x = c.x; x < c.x + c.w; ++x) {
            uint32_t& d = px_[size_t(y) * size_t(w_) + size_t(x)];
            d = Blend(d, src.at(x - dx, y - dy), 255);
        }
}

void Canvas::frameRect(const PixRect& r, int thickness, uint32_t argb, const PixRect& clip) {
    if (r.empty() || thickness <= 0) return;
    // Half the side, rounded up, is enough to fill the rectangle: 5 by 5 with thickness 9 gives t
    // = 3. The top and bottom strips then share a row, harmless as fillRect overwrites, and the
    // side strips' height of -1 draws nothing.
    int t = std::min({thickness, (r.w + 1) / 2, (r.h + 1) / 2});
    fillRect({r.x, r.y, r.w, t}, argb, clip);
    fillRect({r.x, r.y + r.h - t, r.w, t}, argb, clip);
    fillRect({r.x, r.y + t, t, r.h - 2 * t}, argb, clip);
    fillRect({r.x + r.w - t, r.y + t, t, r.h - 2 * t}, argb, clip);
}

}  // namespace tv
