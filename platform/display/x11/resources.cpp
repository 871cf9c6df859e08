#include "platform/display/x11/resources.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::x11 {
namespace {

bool Space(char c) { return c == ' ' || c == '\t'; }

// How well an entry's name matches Xft.dpi: one rank per level, higher is
// more specific; nothing when it does not match. A level is ranked by what
// matched it (3 the name, 2 the class, 1 '?', 0 skipped by '*') and then by
// its binding (tight before loose).
using Rank = std::array<int, 4>;

std::optional<Rank> Match(std::string_view name) {
    // Split into (loose, component) pairs.
    struct Part {
        bool loose;
        std::string_view text;
    };
    std::array<Part, 3> parts{};
    size_t n = 0;
    bool loose = false;
    size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '.' || name[i] == '*') {
            loose = loose || name[i] == '*';
            ++i;
            continue;
        }
        size_t j = i;
        while (j < name.size() && name[j] != '.' && name[j] != '*') ++j;
        if (n == parts.size()) return std::nullopt;  // deeper than Xft.dpi
        parts[n++] = {loose, name.substr(i, j - i)};
        loose = false;
        i = j;
    }
    if (n == 0 || loose) return std::nullopt;  // empty, or ending in a binding
    auto level = [](std::string_view c, std::string_view nameOf, std::string_view classOf) {
        return c == nameOf ? 3 : c == classOf ? 2 : c == "?" ? 1 : -1;
    };
    Rank r{};
    if (n == 2) {
        const int a = level(parts[0].text, "Xft", "Xft"), b = level(parts[1].text, "dpi", "Dpi");
        if (a < 0 || b < 0) return std::nullopt;
        r = {a, parts[0].loose ? 0 : 1, b, parts[1].loose ? 0 : 1};
        return r;
    }
    if (n == 1) {
        // Only "*dpi" reaches the second level; a single tight component
        // names a first-level resource.
        const int b = level(parts[0].text, "dpi", "Dpi");
        if (b < 0 || !parts[0].loose) return std::nullopt;
        r = {0, 0, b, 0};
        return r;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> DpiFromResources(std::string_view resources) {
    if (resources.size() > kMaxResourceBytes) resources = resources.substr(0, kMaxResourceBytes);
    std::optional<Rank> best;
    std::string_view value;
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(at, end - at);
        at = end + 1;
        size_t i = 0;
        while (i < line.size() && Space(line[i])) ++i;
        if (i == line.size() || line[i] == '!' || line[i] == '#') continue;
        const size_t colon = line.find(':', i);
        if (colon == std::string_view::npos) continue;
        size_t nameEnd = colon;
        while (nameEnd > i && Space(line[nameEnd - 1])) --nameEnd;
        const std::optional<Rank> r = Match(line.substr(i, nameEnd - i));
        if (!r || (best && *r < *best)) continue;
        best = r;
        size_t v = colon + 1;
        while (v < line.size() && Space(line[v])) ++v;
        value = line.substr(v);
    }
    if (!best) return std::nullopt;
    // strtod wants a terminated string; a number is short.
    const std::string text(value.substr(0, 32));
    char* stop = nullptr;
    const double dpi = std::strtod(text.c_str(), &stop);
    if (stop == text.c_str() || !(dpi >= 48 && dpi <= 960)) return std::nullopt;
    return int(std::lround(dpi));
}

}  // namespace tv::x11
