// The one X resource the backend reads, Xft.dpi, taken from the text of the
// root window's RESOURCE_MANAGER property (what xrdb stores) without building
// a resource database: a desktop may keep megabytes of resources there, and
// only the lines naming dpi matter.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tv::x11 {

// The bytes of RESOURCE_MANAGER read at most; xrdb keeps a few kilobytes.
inline constexpr size_t kMaxResourceBytes = 256 * 1024;

// Xft.dpi as the resource manager would find it for the name "Xft.dpi" and
// class "Xft.Dpi" (tight bindings before loose ones, names before classes
// before '?', the last of equal entries winning), when its value is a number
// from 48 to 960, rounded; nothing otherwise.
std::optional<int> DpiFromResources(std::string_view resources);

}  // namespace tv::x11
