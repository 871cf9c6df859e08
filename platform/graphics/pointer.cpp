// Bitmap-array pointer decoder. All reads go through Reader, which checks
// each offset and length against the data size.
#include "platform/graphics/pointer.h"

#include <cstdint>
#include <vector>

namespace tv {

namespace {

// Turns the bytes of a pointer or icon into a Canvas of ARGB pixels. DecodePointer wraps the data
// in a Reader and hands it to Decode, which has ReadBitmap parse the mask header and, for the
// colour kinds, a second header that starts where the first one's colour table ends. Decode checks
// that the pixel rows lie inside the data before its loop fetches them through Bit and Pel, which
// check nothing themselves. The first failure stops the work with a reason, which DecodePointer
// wraps in a sentence.
class Reader {
public:
    Reader(const BYTE* data, ULONG size) : data_(data), size_(size) {}
    bool has(uint64_t offset, uint64_t length) const {
        // Subtracting from the size, after the offset is known to be within it, avoids the
        // wraparound that offset + length could suffer.
        return data_ != nullptr && offset <= size_ && length <= size_ - offset;
    }
    // Callers check has() first.
    uint8_t u8(uint64_t at) const { return data_[at]; }
    // Low byte first: 34 12 reads as 0x1234.
    uint16_t u16(uint64_t at) const { return uint16_t(data_[at] | (data_[at + 1] << 8)); }
    uint32_t u32(uint64_t at) const { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); }
    bool type(uint64_t at, const char* two) const {
        return has(at, 2) && data_[at] == BYTE(two[0]) && data_[at + 1] == BYTE(two[1]);
    }

private:
    const BYTE* data_;
    ULONG size_;
};

// One bitmap file header with its info header and colour table.
struct Bitmap {
    char type[2] = {0, 0};
    // Counted from the start of the whole data, not from this header.
    uint32_t offBits = 0;
    uint32_t cx = 0;
    uint32_t cy = 0;
    uint16_t bitCount = 0;
    uint64_t stride = 0;  // bytes per row
    uint32_t colours[16] = {};
    uint64_t end = 0;  // offset just past the colour table
};

// Reads a bitmap file header at `at`: type, size, hotspot, bits offset, then
// the info header (12 bytes with 16-bit fields, or 16..64 bytes with 32-bit
// sizes) and the colour table of 3- or 4-byte entries.
bool ReadBitmap(const Reader& r, uint64_t at, Bitmap* bm, std::string* why) {
    // 26 bytes cover the file header and the shorter info header, so only the longer form needs
    // another check. The comma expression stores the reason and returns false.
    if (!r.has(at, 14 + 12)) return *why = "a bitmap header runs past the end", false;
    bm->type[0] = char(r.u8(at));
    bm->type[1] = char(r.u8(at + 1));
    bm->offBits = r.u32(at + 10);
    const uint64_t info = at + 14;
    const uint32_t cbFix = r.u32(info);
    uint16_t planes = 0;
    uint64_t entrySize = 3;
    if (cbFix == 12) {
        bm->cx = r.u16(info + 4);
        bm->cy = r.u16(info + 6);
        planes = r.u16(info + 8);
        bm->bitCount = r.u16(info + 10);
    } else if (cbFix >= 16 && cbFix <= 64) {
        if (!r.has(info, cbFix)) return *why = "a bitmap header runs past the end", false;
        bm->cx = r.u32(info + 4);
        bm->cy = r.u32(info + 8);
        planes = r.u16(info + 12);
        bm->bitCount = r.u16(info + 14);
        // The compression field exists only when the header reaches 20 bytes; a shorter one counts
        // as uncompressed.
        if (cbFix >= 20 && r.u32(info + 16) != 0) return *why = "compressed bitmaps are not supported", false;
        entrySize = 4;
    } else {
        return *why = "a bitmap header has an unknown size", false;
    }
    if (planes != 1) return *why = "a bitmap has more than one plane", false;
    if (bm->bitCount != 1 && bm->bitCount != 4) return *why = "only 1- and 4-bit bitmaps are supported", false;
    // The height may be twice the width limit because a mask stacks two pictures. These bounds
    // also keep stride times height small and let the sizes fit an int.
    if (bm->cx == 0 || bm->cy == 0 || bm->cx > 0x8000 || bm->cy > 0x10000)
        return *why = "a bitmap has an impossible size", false;
    // Rows are padded to whole 32-bit units: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    bm->stride = (uint64_t(bm->cx) * bm->bitCount + 31) / 32 * 4;
    const uint64_t table = info + cbFix;
    const uint64_t count = uint64_t(1) << bm->bitCount;
    if (!r.has(table, count * entrySize)) return *why = "a colour table runs past the end", false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = table + i * entrySize;
        bm->colours[i] = Argb(r.u8(e + 2), r.u8(e + 1), r.u8(e));  // stored blue, green, red
    }
    bm->end = table + count * entrySize;
    return true;
}

// The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
bool Bit(const Reader& r, const Bitmap& bm, uint64_t row, uint32_t x) {
    return (r.u8(bm.offBits + row * bm.stride + x / 8) >> (7 - x % 8)) & 1;
}

uint32_t Pel(const Reader& r, const Bitmap& bm, uint64_t row, uint32_t x) {
    const uint64_t at = bm.offBits + row * bm.stride;
    if (bm.bitCount == 1) return bm.colours[(r.u8(at + x / 8) >> (7 - x % 8)) & 1];
    const uint8_t b = r.u8(at + x / 2);
    // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
    return bm.colours[(x % 2 == 0) ? (b >> 4) : (b & 0x0F)];
}

bool Decode(const Reader& r, Canvas* out, std::string* why) {
    uint64_t at = 0;
    if (r.type(0, "BA")) {
        if (!r.has(0, 14)) return *why = "the array header runs past the end", false;
        // Later entries of the array are not looked at.
        at = 14;  // the first entry follows its array header
    }
    Bitmap mask;
    if (!ReadBitmap(r, at, &mask, why)) return false;
    const std::string kind(mask.type, 2);
    const bool colour = kind == "CI" || kind == "CP";
    if (!colour && kind != "IC" && kind != "PT") return *why = "it is not a pointer or icon", false;
    if (mask.bitCount != 1) return *why = "the mask bitmap is not 1-bit", false;
    if (mask.cy % 2 != 0) return *why = "the mask bitmap has an odd height", false;
    // The height is even and not zero here, so h is at least 1.
    const uint32_t w = mask.cx, h = mask.cy / 2;
    if (!r.has(mask.offBits, mask.stride * mask.cy)) return *why = "the mask bits run past the end", false;

    Bitmap image;
    if (colour) {
        if (!ReadBitmap(r, mask.end, &image, why)) return false;
        if (image.type[0] != mask.type[0] || image.type[1] != mask.type[1])
            return *why = "the colour bitmap header has the wrong type", false;
        if (image.cx != w || image.cy != h) return *why = "the colour bitmap does not match the mask size", false;
        if (!r.has(image.offBits, image.stride * image.cy)) return *why = "the colour bits run past the end", false;
    }

    Canvas pic(int(w), int(h), 0);
    for (uint32_t row = 0; row < h; ++row) {  // bottom row first
        const int y = int(h - 1 - row);
        for (uint32_t x = 0; x < w; ++x) {
            const bool xorBit = Bit(r, mask, row, x);
            // The AND rows follow the h XOR rows: with h = 32, row 0 pairs with row 32 and lands
            // on y = 31.
            const bool andBit = Bit(r, mask, row + h, x);
            uint32_t argb = 0;  // transparent
            if (!andBit)
                argb = colour ? Pel(r, image, row, x) : (xorBit ? Argb(255, 255, 255) : Argb(0, 0, 0));
            else if (xorBit)
                argb = Argb(0, 0, 0);  // inverts the screen; shown as black
            pic.set(int(x), y, argb);
        }
    }
    *out = std::move(pic);
    return true;
}

}  // namespace

// Null data fails the first bounds check and is reported like data that is too short; `error` may
// be null.
bool DecodePointer(const BYTE* data, ULONG size, Canvas* out, std::string* error) {
    std::string why;
    if (!out) {
        why = "there is nowhere to put it";
    } else if (Decode(Reader(data, size), out, &why)) {
        return true;
    }
    if (error) *error = "The pointer data cannot be used: " + why + ".";
    return false;
}

}  // namespace tv
