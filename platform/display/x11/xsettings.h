// The desktop's settings as X clients publish them (XSETTINGS): the owner of
// the _XSETTINGS_S<screen> selection keeps them in its _XSETTINGS_SETTINGS
// property, in the binary form that Parse reads. Only what the program uses
// is kept: the resolution and the theme's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::x11 {

// The most of the property that is read; a real one is a few kilobytes.
constexpr size_t kXSettingsMaxBytes = 64 * 1024;

struct XSettings {
    std::optional<int> dpi;  // Xft/DPI, in dots per inch (the property holds 1024ths)
    std::string themeName;   // Net/ThemeName
};

// Reads the property's bytes. Nothing (no value) when they do not form
// settings: a short or cut record, an unknown type, a byte order mark that
// is neither 0 nor 1. Settings it does not know are skipped; a DPI outside
// 48..960 is dropped.
std::optional<XSettings> ParseXSettings(std::string_view bytes);

}  // namespace tv::x11
