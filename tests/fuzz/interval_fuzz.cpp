// The interval conversions on any text: the number matches a plain reading
// (blanks, one sign, digits, wrapping in 32 bits), the product wraps the same
// way, and the shown text always fits its buffer and reads back.
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/interval.h"

namespace {

uint32_t Reference(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = (v * 10 + uint64_t(s[i++] - '0')) & 0xFFFFFFFFu;
    return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text as the dialog hands it over: NUL-terminated, at most 32 characters.
    std::string text(reinterpret_cast<const char*>(data), size < 32 ? size : 32);
    text = text.substr(0, std::strlen(text.c_str()));
    char* exact = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(exact, text.c_str(), text.size() + 1);

    const LONG v = IntervalFromText(exact);
    if (ULONG(v) != Reference(text)) std::abort();
    for (USHORT fMinutes = 0; fMinutes < 2; ++fMinutes) {
        const uint32_t factor = fMinutes ? 60000u : 1000u;
        const ULONG ms = RefreshFromInterval(v, fMinutes);
        if (ms != uint32_t(uint32_t(v) * factor)) std::abort();

        // Shown in a buffer of any size from 1 to 16 bytes: always terminated inside it.
        for (size_t cb = 1; cb <= 16; ++cb) {
            char* buf = static_cast<char*>(std::malloc(cb));
            IntervalText(ms, fMinutes, buf, cb);
            if (std::memchr(buf, 0, cb) == nullptr) std::abort();
            if (cb >= 11 && ULONG(IntervalFromText(buf)) != ms / factor) std::abort();
            std::free(buf);
        }
    }
    std::free(exact);
    return 0;
}
