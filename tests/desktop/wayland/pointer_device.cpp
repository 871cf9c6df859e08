// A pointer device for a headless compositor that has none: without one the
// seat offers no pointer. Prints "ready" once the device exists, then takes
// one command a line from standard input and answers "ok" when the
// compositor has it:
//   move X Y W H    the pointer to (X, Y) of a W x H layout (top-left origin)
//   press B / release B    a button (1 left, 2 middle, 3 right)
// The device goes when standard input closes. Real motion, unlike a warp
// (`swaymsg seat seat0 cursor set`), reaches a client while a button is held.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

}  // namespace

int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::fprintf(stderr, "pointer_device: no compositor\n");
        return 1;
    }
    wl_registry* r = wl_display_get_registry(d);
    wl_registry_add_listener(r, &kRegistry, nullptr);
    wl_display_roundtrip(d);
    if (!g_manager) {
        std::fprintf(stderr, "pointer_device: the compositor makes no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, nullptr);
    wl_display_roundtrip(d);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[128];
    uint32_t time = 1;
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned x = 0, y = 0, w = 0, h = 0, b = 0;
        if (std::sscanf(line, "move %u %u %u %u", &x, &y, &w, &h) == 4) {
            zwlr_virtual_pointer_v1_motion_absolute(p, time++, x, y, w, h);
        } else if (std::sscanf(line, "press %u", &b) == 1 || std::sscanf(line, "release %u", &b) == 1) {
            const uint32_t code = b == 1 ? 0x110 : b == 3 ? 0x111 : 0x112;  // BTN_LEFT, BTN_RIGHT, BTN_MIDDLE
            zwlr_virtual_pointer_v1_button(p, time++, code, line[0] == 'p' ? 1 : 0);
        } else {
            std::printf("? %s", line);
            std::fflush(stdout);
            continue;
        }
        zwlr_virtual_pointer_v1_frame(p);
        wl_display_roundtrip(d);
        std::printf("ok\n");
        std::fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(p);
    wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return 0;
}
