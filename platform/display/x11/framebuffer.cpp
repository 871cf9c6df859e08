// Pixels: the window layer's canvas is put into a pixmap of the server's,
// straight from the canvas's words where they are the server's pixel format
// (a 24-bit TrueColor screen), converted otherwise, and copied from there
// onto the window. The pixmap keeps the last picture, so that an exposure
// is answered at once, before the program repaints, without a second copy
// of the canvas in the program.
#include "platform/display/x11/x11.h"

#include <algorithm>
#include <vector>

namespace tv::x11 {

void X11Backend::putPixels(Surface& s, int x, int y, int w, int h) {
    if (!s.win || !s.havePixels || !s.shown) return;
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, s.shownW - x);
    h = std::min(h, s.shownH - y);
    if (w <= 0 || h <= 0) return;
    XCopyArea(dpy_, s.shown, s.win, copyGc_, x, y, unsigned(w), unsigned(h), x, y);
}

namespace {

// Puts the whole canvas into the drawable.
void Upload(Display* dpy, Drawable to, GC gc, Visual* visual, int depth, bool fast, const Canvas& pixels) {
    const int cw = pixels.width(), ch = pixels.height();
    if (fast) {
        XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.data())), unsigned(cw),
                                   unsigned(ch), 32, cw * 4);
        if (!img) return;
        XPutImage(dpy, to, gc, img, 0, 0, 0, 0, unsigned(cw), unsigned(ch));
        img->data = nullptr;  // the canvas's own memory
        XDestroyImage(img);
        return;
    }
    XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(cw), unsigned(ch), 32, 0);
    if (!img) return;
    std::vector<char> buf(size_t(img->bytes_per_line) * size_t(ch));
    img->data = buf.data();
    const unsigned long rm = visual->red_mask, gm = visual->green_mask, bm = visual->blue_mask;
    auto scale = [](uint32_t v, unsigned long mask) {
        if (!mask) return 0ul;
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return ((v * max + 127) / 255) << shift;
    };
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            uint32_t p = pixels.data()[size_t(y) * size_t(cw) + size_t(x)];
            unsigned long px = scale((p >> 16) & 255, rm) | scale((p >> 8) & 255, gm) | scale(p & 255, bm);
            XPutPixel(img, x, y, px);
        }
    XPutImage(dpy, to, gc, img, 0, 0, 0, 0, unsigned(cw), unsigned(ch));
    img->data = nullptr;
    XDestroyImage(img);
}

}  // namespace

void X11Backend::present(SurfaceId id, const Canvas& pixels) {
    Surface* s = find(id);
    if (!s) return;
    if (s->kind == SurfaceKind::Track || !s->win) return;  // an outline has no pixels
    const int cw = pixels.width(), ch = pixels.height();
    s->havePixels = cw > 0 && ch > 0;
    if (!s->havePixels) return;
    if (!copyGc_) {
        XGCValues v{};
        v.graphics_exposures = False;
        copyGc_ = XCreateGC(dpy_, root_, GCGraphicsExposures, &v);
    }
    if (!s->shown || s->shownW != cw || s->shownH != ch) {
        if (s->shown) XFreePixmap(dpy_, s->shown);
        s->shown = XCreatePixmap(dpy_, s->win, unsigned(cw), unsigned(ch), unsigned(depth_));
        s->shownW = cw;
        s->shownH = ch;
    }
    Upload(dpy_, s->shown, copyGc_, visual_, depth_, fastPixels_, pixels);
    if (s->visible) putPixels(*s, 0, 0, cw, ch);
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
