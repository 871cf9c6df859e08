// The desktop backend on SDL2.
#pragma once

#include <memory>
#include <string>

#include "platform/display/backend.h"

namespace tv {

// nullptr with a clear sentence in `error` when no display can be opened.
std::unique_ptr<Backend> CreateSdlBackend(std::string* error);

}  // namespace tv
