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
bool Never() { return false; }

std::unique_ptr<Backend> Headless(std::string*) { return headless::CreateBackend(); }

// In order of preference. The headless backend is taken when a test has
// enabled it; the desktop backend says itself why no display can be opened.
const BackendEntry kBackends[] = {
    {"headless", headless::Enabled, Headless},
    {"x11", Always, CreateX11Backend},
    {"wayland", Never, CreateWaylandBackend},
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
