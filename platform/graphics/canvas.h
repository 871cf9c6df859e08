// Pixel canvas shared by both display backends: 32-bit ARGB pixels, rows top
// to bottom (pixel coordinates have their origin at the top-left corner).
// The drawing services convert from window coordinates (lower-left origin).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

struct PixRect {
    int x = 0;  // left
    int y = 0;  // top
    int w = 0;
    int h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    PixRect intersect(const PixRect& o) const;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

constexpr uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// A canvas pixel (straight alpha) in cairo's form, its colour multiplied by
// its alpha; opaque pixels are the same in both.
constexpr uint32_t Premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    auto pm = [&](int shift) { return ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return (a << 24) | pm(16) | pm(8) | pm(0);
}

class Canvas {
public:
    Canvas() = default;
    Canvas(int w, int h, uint32_t fill = Argb(255, 255, 255));
    void resize(int w, int h, uint32_t fill = Argb(255, 255, 255));

    int width() const { return w_; }
    int height() const { return h_; }
    PixRect bounds() const { return {0, 0, w_, h_}; }
    uint32_t* data() { return px_.data(); }
    const uint32_t* data() const { return px_.data(); }

    uint32_t at(int x, int y) const;        // 0 outside the canvas
    void set(int x, int y, uint32_t argb);  // ignored outside the canvas

    // All drawing is clipped to the canvas and to `clip`.
    void fillRect(const PixRect& r, uint32_t argb, const PixRect& clip);
    // Blends `argb` into one pixel with 0..255 coverage (glyph edges).
    void blendPixel(int x, int y, uint32_t argb, uint8_t coverage, const PixRect& clip);
    // Copies `src` with its alpha onto this canvas at (dx, dy).
    void blit(const Canvas& src, int dx, int dy, const PixRect& clip);
    // A rectangle outline of the given thickness.
    void frameRect(const PixRect& r, int thickness, uint32_t argb, const PixRect& clip);

    // Writes the canvas as a PNG file; false with a message on failure.
    bool savePng(const std::string& path, std::string* error = nullptr) const;

private:
    int w_ = 0;
    int h_ = 0;
    std::vector<uint32_t> px_;
};

}  // namespace tv
