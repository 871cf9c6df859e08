// The list of display backends and the choice between them.
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/display/headless/headless.h"
#include "platform/display/wayland/wayland_backend.h"
#include "platform/display/x11/x11_backend.h"

namespace tv {
namespace {

bool Always() { return true; }
bool Named(const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
}
bool HasX11() { return Named("DISPLAY"); }
bool HasWayland() { return Named("WAYLAND_DISPLAY"); }

std::unique_ptr<Backend> Headless(std::string*) { return headless::CreateBackend(); }

// In order of preference. The headless backend is taken when a test has
// enabled it. A Wayland compositor with the layer shell places the windows
// where the program asks; so does an X server (XWayland included, as GNOME
// runs it); a compositor with xdg toplevels only places them itself. The
// last entry says why no display can be opened.
const BackendEntry kBackends[] = {
    {"headless", headless::Enabled, Headless}, {"wayland", WaylandHasLayerShell, CreateWaylandBackend},
    {"x11", HasX11, CreateX11Backend},         {"wayland", HasWayland, CreateWaylandBackend},
    {"x11", Always, CreateX11Backend},
};

}  // namespace

std::unique_ptr<Backend> OpenBackend(std::string* error) {
    const char* want = std::getenv("TIRVASOL_BACKEND");
    if (want && *want) {
        for (const BackendEntry& e : kBackends)
            if (std::strcmp(e.name, want) == 0) return e.create(error);
        *error = std::string("there is no display backend named \"") + want + "\" (TIRVASOL_BACKEND).";
        return nullptr;
    }
    for (const BackendEntry& e : kBackends)
        if (e.available()) return e.create(error);
    *error = "no display backend is available.";
    return nullptr;
}

}  // namespace tv
