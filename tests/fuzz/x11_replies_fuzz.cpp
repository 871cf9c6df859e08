// The X11 backend's readers of what other clients put on the display, on any
// bytes: the resource text (Xft.dpi) and a selection owner's answer.
// - Xft.dpi is a number from 48 to 960 or nothing; lines of other resources
//   added after it change nothing, and an Xft.dpi line added last wins.
// - The text of an answer fits and holds no NUL; of UTF-8 it is the start of
//   the bytes, whole when they were; of Latin-1 each byte's character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/display/x11/resources.h"
#include "platform/display/x11/selection_text.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = c << 6 | (t & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const uint8_t pick = data[0];

    const std::optional<int> dpi = tv::x11::DpiFromResources(bytes);
    Check(!dpi || (*dpi >= 48 && *dpi <= 960));
    Check(tv::x11::DpiFromResources(bytes + "\nXterm*font: fixed\n! Xft.dpi: 300\n") == dpi);
    Check(tv::x11::DpiFromResources(bytes + "\nXft.dpi: 123\n") == 123);

    const size_t maxBytes = pick % 100;
    for (tv::x11::ReplyType type : {tv::x11::ReplyType::Utf8, tv::x11::ReplyType::Latin1, tv::x11::ReplyType::Other}) {
        const std::string text = tv::x11::SelectionText(type, bytes, maxBytes);
        Check(text.size() <= maxBytes);
        Check(text.find('\0') == std::string::npos);
        if (type == tv::x11::ReplyType::Utf8) {
            Check(bytes.compare(0, text.size(), text) == 0);
            // Text that was whole stays whole, however it is cut to fit.
            const std::string upToNul = bytes.substr(0, bytes.find('\0'));
            Check(!ValidUtf8(upToNul) || ValidUtf8(text));
        }
        if (type == tv::x11::ReplyType::Latin1) Check(ValidUtf8(text));
        if (type == tv::x11::ReplyType::Other) Check(text.empty());
        if (type == tv::x11::ReplyType::Latin1) {
            // Every byte is one character of one or two bytes.
            size_t i = 0, n = 0;
            for (; i < text.size() && n < bytes.size(); ++n) {
                const unsigned char b = static_cast<unsigned char>(bytes[n]);
                if (b < 0x80) {
                    Check(static_cast<unsigned char>(text[i]) == b);
                    i += 1;
                } else {
                    Check(i + 1 < text.size() && static_cast<unsigned char>(text[i]) == (0xC0 | (b >> 6)) &&
                          static_cast<unsigned char>(text[i + 1]) == (0x80 | (b & 0x3F)));
                    i += 2;
                }
            }
            Check(i == text.size());
        }
    }
    const tv::x11::Piece piece = tv::x11::ClassifyPiece(tv::x11::ReplyType(pick % 3), pick / 3 % 40, bytes.size());
    Check(piece != tv::x11::Piece::Text || (pick / 3 % 40 == 8 && !bytes.empty() && pick % 3 != 2));
    return 0;
}
