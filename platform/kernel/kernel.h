// Kernel services the other platform layers share beside the Dos* calls of
// platform/api.h.
#pragma once

#include <string>
#include <string_view>

namespace tv::kernel {

// A path as a message on one line shows it: control bytes as \xNN, and `"`
// and `\` with a backslash before them, so that the shown text says
// unambiguously which bytes the name holds. Other bytes stay as they are.
std::string EscapedPath(std::string_view path);

}  // namespace tv::kernel
