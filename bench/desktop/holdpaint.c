/* Preloaded into a program to check the first-paint watcher: the first
 * picture the program puts on a window (XPutImage) waits TV_HOLD_PAINT_MS
 * milliseconds, so its window is mapped but unpainted that long. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

int XPutImage(Display* d, Drawable w, GC gc, XImage* img, int sx, int sy, int dx, int dy, unsigned width,
              unsigned height) {
    static int held;
    typedef int (*Put)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
    static Put real;
    if (!real) real = (Put)dlsym(RTLD_NEXT, "XPutImage");
    if (!held) {
        held = 1;
        const char* ms = getenv("TV_HOLD_PAINT_MS");
        long n = ms ? atol(ms) : 300;
        XFlush(d);
        struct timespec t = {n / 1000, (n % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
    return real(d, w, gc, img, sx, sy, dx, dy, width, height);
}
