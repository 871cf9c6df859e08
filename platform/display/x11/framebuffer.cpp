// Pixels: the window layer's canvas is put on the window with XPutImage,
// straight from the canvas's words where they are the server's pixel format
// (a 24-bit TrueColor screen), converted otherwise. The last canvas is kept
// so that an exposure is answered at once, before the program repaints.
#include "platform/display/x11/x11.h"

#include <algorithm>
#include <vector>

namespace tv::x11 {

void X11Backend::putPixels(Surface& s, int x, int y, int w, int h) {
    if (!s.win || !s.havePixels) return;
    const int cw = s.pixels.width(), ch = s.pixels.height();
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, cw - x);
    h = std::min(h, ch - y);
    if (w <= 0 || h <= 0) return;
    GC gc = DefaultGC(dpy_, screen_);
    if (fastPixels_) {
        XImage* img = XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0,
                                   reinterpret_cast<char*>(const_cast<uint32_t*>(s.pixels.data())), unsigned(cw),
                                   unsigned(ch), 32, cw * 4);
        if (!img) return;
        XPutImage(dpy_, s.win, gc, img, x, y, x, y, unsigned(w), unsigned(h));
        img->data = nullptr;  // the canvas's own memory
        XDestroyImage(img);
    } else {
        XImage* img =
            XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
        if (!img) return;
        std::vector<char> buf(size_t(img->bytes_per_line) * size_t(h));
        img->data = buf.data();
        const unsigned long rm = visual_->red_mask, gm = visual_->green_mask, bm = visual_->blue_mask;
        auto scale = [](uint32_t v, unsigned long mask) {
            if (!mask) return 0ul;
            int shift = __builtin_ctzl(mask);
            unsigned long max = mask >> shift;
            return ((v * max + 127) / 255) << shift;
        };
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                uint32_t p = s.pixels.data()[size_t(y + yy) * size_t(cw) + size_t(x + xx)];
                unsigned long px = scale((p >> 16) & 255, rm) | scale((p >> 8) & 255, gm) | scale(p & 255, bm);
                XPutPixel(img, xx, yy, px);
            }
        XPutImage(dpy_, s.win, gc, img, 0, 0, x, y, unsigned(w), unsigned(h));
        img->data = nullptr;
        XDestroyImage(img);
    }
}

void X11Backend::present(SurfaceId id, const Canvas& pixels) {
    Surface* s = find(id);
    if (!s) return;
    if (s->kind == SurfaceKind::Track) return;  // an outline has no pixels
    s->pixels = pixels;
    s->havePixels = pixels.width() > 0 && pixels.height() > 0;
    if (s->visible) putPixels(*s, 0, 0, pixels.width(), pixels.height());
    XFlush(dpy_);
}

// The outline is four thin override-redirect windows (windows.cpp), of one
// colour and the given thickness.
void X11Backend::showOutline(const ScreenRect& rect, uint32_t argb, int thickness) {
    const bool fresh = outline_ == 0;
    if (fresh) outline_ = createSurface(SurfaceKind::Track, rect, 0, "");
    Surface* s = find(outline_);
    if (!s) {
        outline_ = 0;
        return;
    }
    if (!fresh) setSurfaceRect(outline_, rect);
    XColor xc{};
    xc.red = static_cast<unsigned short>(((argb >> 16) & 255) * 257);
    xc.green = static_cast<unsigned short>(((argb >> 8) & 255) * 257);
    xc.blue = static_cast<unsigned short>((argb & 255) * 257);
    if (!XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &xc)) xc.pixel = BlackPixel(dpy_, screen_);
    const int t = std::max(1, thickness);
    const bool replace = t != s->outlineWidth;
    s->outlineWidth = t;
    if (fresh || xc.pixel != s->outlinePixel || replace) {
        s->outlinePixel = xc.pixel;
        for (Window w : s->outline) {
            XSetWindowBackground(dpy_, w, xc.pixel);
            if (s->visible) XClearWindow(dpy_, w);
        }
    }
    if (replace) placeOutline(*s);
    if (fresh) showSurface(outline_, true);
    XFlush(dpy_);
}

void X11Backend::hideOutline() {
    if (outline_) destroySurface(outline_);
    outline_ = 0;
}

}  // namespace tv::x11
