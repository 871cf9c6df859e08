// The one place that chooses the display backend. Backends are entries of one
// list (backends.cpp): TIRVASOL_BACKEND names one to use; otherwise the first
// that is available is taken.
#pragma once

#include <memory>
#include <string>

#include "platform/display/backend.h"

namespace tv {

struct BackendEntry {
    const char* name;
    // Whether this backend should be tried without being named.
    bool (*available)();
    // The backend, or nullptr with a clear sentence in `error`.
    std::unique_ptr<Backend> (*create)(std::string* error);
};

// The backend for a new session, or nullptr with a clear sentence in `error`.
std::unique_ptr<Backend> OpenBackend(std::string* error);

}  // namespace tv
