// Starts a program and reports how long it takes until one of its windows
// is on the screen with text in it: a new viewable top-level window whose
// inside (a 3-pixel margin left out, so a border does not count) holds at
// least 20 dark pixels. Looks every millisecond.
//
// usage: firstpaint PROGRAM [ARGS...]     (DISPLAY names the X server)
// prints: <milliseconds> <pid> <window id>; the program is left running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int Ink(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.override_redirect) return -1;
    if (a.width <= 6 || a.height <= 6) return 0;
    XImage* img = XGetImage(d, w, 3, 3, unsigned(a.width - 6), unsigned(a.height - 6), AllPlanes, ZPixmap);
    if (!img) return 0;
    int n = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            if (((p >> 16) & 255) < 96 && ((p >> 8) & 255) < 96 && (p & 255) < 96) ++n;
        }
    XDestroyImage(img);
    return n;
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
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
    unsigned n = 0;
    // Windows already there do not count. The server gives a new client the
    // ids of one that has just gone, so a window of the last run that is
    // destroyed only now must leave this set before its id comes back.
    XSelectInput(d, root, SubstructureNotifyMask);
    std::set<Window> before;
    if (XQueryTree(d, root, &r, &p, &kids, &n)) {
        before.insert(kids, kids + n);
        if (kids) XFree(kids);
    }
    double t0 = NowMs();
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
    while (NowMs() - t0 < 20000) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "firstpaint: %s ended before painting\n", argv[1]);
            return 1;
        }
        if (XQueryTree(d, root, &r, &p, &kids, &n)) {
            // Events come before the reply: every destruction up to the tree.
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == DestroyNotify) before.erase(e.xdestroywindow.window);
            }
            for (unsigned i = 0; i < n; ++i) {
                if (before.count(kids[i])) continue;
                if (Ink(d, kids[i]) >= 20) {
                    std::printf("%.1f %d %lu\n", NowMs() - t0, int(pid), kids[i]);
                    return 0;
                }
            }
            if (kids) XFree(kids);
        }
        usleep(1000);
    }
    std::fprintf(stderr, "firstpaint: no painted window within 20 s\n");
    return 1;
}
