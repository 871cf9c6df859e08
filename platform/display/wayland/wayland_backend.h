// The desktop backend on a Wayland compositor.
#pragma once

#include <memory>
#include <string>

#include "platform/display/backend.h"

namespace tv {

// Whether WAYLAND_DISPLAY names a compositor that answers and offers the
// layer shell (where the program's windows can be placed as it asks).
bool WaylandHasLayerShell();

// nullptr with a clear sentence in `error` when no Wayland compositor can be
// reached.
std::unique_ptr<Backend> CreateWaylandBackend(std::string* error);

}  // namespace tv
