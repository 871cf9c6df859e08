// XSETTINGS: the property's binary form, read without trusting any length
// in it, and the desktop facts the program takes from it.
#include "platform/display/x11/xsettings.h"

#include <cmath>

namespace tv::x11 {
namespace {

// A cursor over the bytes that refuses to read past them.
class Reader {
public:
    Reader(std::string_view bytes, bool msbFirst) : b_(bytes), msb_(msbFirst) {}
    bool skip(size_t n) {
        if (n > b_.size() - at_) return false;
        at_ += n;
        return true;
    }
    bool u8(uint8_t* v) {
        if (at_ + 1 > b_.size()) return false;
        *v = uint8_t(b_[at_++]);
        return true;
    }
    bool u16(uint16_t* v) {
        uint32_t x = 0;
        if (!read(2, &x)) return false;
        *v = uint16_t(x);
        return true;
    }
    bool u32(uint32_t* v) { return read(4, v); }
    // `n` bytes, then the padding to the next multiple of four.
    bool padded(size_t n, std::string_view* out) {
        if (n > b_.size() - at_) return false;
        *out = b_.substr(at_, n);
        at_ += n;
        return skip((4 - n % 4) % 4);
    }

private:
    bool read(size_t n, uint32_t* v) {
        if (n > b_.size() - at_) return false;
        uint32_t x = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t byte = uint8_t(b_[at_ + i]);
            x |= msb_ ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
        }
        at_ += n;
        *v = x;
        return true;
    }
    std::string_view b_;
    bool msb_;
    size_t at_ = 0;
};

enum : uint8_t { kInteger = 0, kString = 1, kColor = 2 };

}  // namespace

std::optional<XSettings> ParseXSettings(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const uint8_t order = uint8_t(bytes[0]);
    if (order != 0 && order != 1) return std::nullopt;
    Reader r(bytes, order == 1);
    uint32_t serial = 0, count = 0;
    if (!r.skip(4) || !r.u32(&serial) || !r.u32(&count)) return std::nullopt;
    XSettings out;
    // Each setting takes at least 12 bytes, so a count past what the bytes
    // can hold ends at the first short read below.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0, unused = 0;
        uint16_t nameLen = 0;
        std::string_view name;
        uint32_t lastChange = 0;
        if (!r.u8(&type) || !r.u8(&unused) || !r.u16(&nameLen) || !r.padded(nameLen, &name) || !r.u32(&lastChange))
            return std::nullopt;
        switch (type) {
        case kInteger: {
            uint32_t v = 0;
            if (!r.u32(&v)) return std::nullopt;
            if (name == "Xft/DPI") {
                const double dpi = double(int32_t(v)) / 1024.0;
                if (dpi >= 48 && dpi <= 960)
                    out.dpi = int(std::lround(dpi));
                else
                    out.dpi.reset();
            }
            break;
        }
        case kString: {
            uint32_t len = 0;
            std::string_view value;
            if (!r.u32(&len) || !r.padded(len, &value)) return std::nullopt;
            if (name == "Net/ThemeName") out.themeName.assign(value);
            break;
        }
        case kColor:
            if (!r.skip(8)) return std::nullopt;
            break;
        default:
            return std::nullopt;  // the length of what follows is unknown
        }
    }
    return out;
}

}  // namespace tv::x11
