// Placeholder until the desktop backend lands.
#include "platform/backend.h"

namespace tv {

std::unique_ptr<Backend> CreateSdlBackend(std::string* error) {
    if (error) *error = "The desktop display backend is not built into this program.";
    return nullptr;
}

}  // namespace tv
