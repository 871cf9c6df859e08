// Starts a program and reports how long it takes until one of its windows
// shows text: a new top-level window whose inside (a 3-pixel margin left
// out, so a border does not count) is mostly light (at least 3/4 of its
// pixels) with at least 20 dark pixels in it. A mapped window that has not
// been painted shows what lies under it (a black root, a root weave) and
// does not count. The window's pixels are read back with XGetImage each
// time the server reports (DAMAGE) that something was drawn into it, and
// when it is mapped; nothing is polled.
//
// usage: firstpaint PROGRAM [ARGS...]     (DISPLAY names the X server)
// prints: <milliseconds> <pid> <window id>; the program is left running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// True when the window is viewable and shows dark text on a light ground.
bool Painted(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.override_redirect) return false;
    if (a.width <= 6 || a.height <= 6) return false;
    XImage* img = XGetImage(d, w, 3, 3, unsigned(a.width - 6), unsigned(a.height - 6), AllPlanes, ZPixmap);
    if (!img) return false;
    long dark = 0, light = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const unsigned r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (r < 96 && g < 96 && b < 96) ++dark;
            if (r > 160 && g > 160 && b > 160) ++light;
        }
    const long all = long(img->width) * img->height;
    XDestroyImage(img);
    return dark >= 20 && 4 * light >= 3 * all;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: firstpaint PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "firstpaint: cannot open the display\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        std::fprintf(stderr, "firstpaint: the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
    unsigned n = 0;
    // Windows already there do not count. The server gives a new client the
    // ids of one that has just gone, so a window of the last run that is
    // destroyed only now must leave this set before its id comes back.
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    std::set<Window> before;
    if (XQueryTree(d, root, &r, &p, &kids, &n)) {
        before.insert(kids, kids + n);
        if (kids) XFree(kids);
    }
    std::map<Window, Damage> watched;
    const double t0 = NowMs();
    pid_t pid = fork();
    if (pid == 0) {
        // The program outlives us: it must not hold our output open.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    auto report = [&](Window w) {
        std::printf("%.1f %d %lu\n", NowMs() - t0, int(pid), w);
        for (auto& [win, damage] : watched) XDamageDestroy(d, damage);
        XSync(d, False);
        return 0;
    };
    while (NowMs() - t0 < 20000) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "firstpaint: %s ended before painting\n", argv[1]);
            return 1;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == DestroyNotify) {
                before.erase(e.xdestroywindow.window);
                watched.erase(e.xdestroywindow.window);
            } else if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect &&
                       !before.count(e.xcreatewindow.window)) {
                // Watched from its creation: it cannot be drawn into before it is mapped.
                const Window w = e.xcreatewindow.window;
                watched[w] = XDamageCreate(d, w, XDamageReportNonEmpty);
            } else if (e.type == MapNotify && watched.count(e.xmap.window)) {
                if (Painted(d, e.xmap.window)) return report(e.xmap.window);
            } else if (e.type == damageEvent + XDamageNotify) {
                const auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
                auto it = watched.find(de->drawable);
                if (it == watched.end()) continue;
                XDamageSubtract(d, it->second, None, None);
                if (Painted(d, de->drawable)) return report(de->drawable);
            }
        }
        pollfd pfd{ConnectionNumber(d), POLLIN, 0};
        poll(&pfd, 1, 5);  // the short timeout only notices the program's end
    }
    std::fprintf(stderr, "firstpaint: no painted window within 20 s\n");
    return 1;
}
