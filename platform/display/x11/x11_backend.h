// The desktop backend on Xlib.
#pragma once

#include <memory>
#include <string>

#include "platform/display/backend.h"

namespace tv {

// nullptr with a clear sentence in `error` when no X display can be opened
// (one that says so when only a Wayland display is set).
std::unique_ptr<Backend> CreateX11Backend(std::string* error);

}  // namespace tv
