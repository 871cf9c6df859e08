// The bitmap-array pointer decoder on pointers built here, on the program's
// own icon, and on truncated and corrupted data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/pointer.h"
#include "platform/resources.h"
#include "tests/support/cases.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr uint32_t kTransparent = 0;
constexpr uint32_t kBlack = tv::Argb(0, 0, 0);
constexpr uint32_t kWhite = tv::Argb(255, 255, 255);

// 16-entry colour table as stored (blue, green, red) and as ARGB.
const BYTE kTableBgr[16][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 0, 255},
                               {255, 0, 255}, {0, 255, 0},     {255, 255, 0}, {0, 255, 255},
                               {64, 64, 64},  {128, 0, 0},     {0, 0, 128},   {128, 0, 128},
                               {0, 128, 0},   {128, 128, 0},   {0, 52, 120},  {192, 192, 192}};
uint32_t TableColour(int i) { return tv::Argb(kTableBgr[i][2], kTableBgr[i][1], kTableBgr[i][0]); }

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A picture row by row, top row first: '.' transparent, '~' inverting,
// '0'-'9'/'a'-'f' a colour index drawn opaque (for monochrome pointers '0'
// is black and '1' white).
using Picture = std::vector<std::string>;

// Builds a "BA" array with one entry of the given kind ("CI" colour icon or
// "IC" monochrome icon) in the 12-byte header layout.
Bytes BuildPointer(const Picture& pic, const char* kind = "CI") {
    const bool colour = kind[0] == 'C';
    const uint32_t w = uint32_t(pic[0].size()), h = uint32_t(pic.size());
    const uint32_t maskStride = (w + 31) / 32 * 4, colourStride = (w * 4 + 31) / 32 * 4;
    const size_t maskHdr = 14, colourHdr = maskHdr + 26 + 6;
    const size_t maskBits = colour ? colourHdr + 26 + 48 : colourHdr;
    const size_t colourBits = maskBits + size_t(maskStride) * 2 * h;
    Bytes b(colour ? colourBits + size_t(colourStride) * h : colourBits, 0);
    b[0] = 'B';
    b[1] = 'A';
    Put32(b, 2, 40);
    auto header = [&](size_t at, uint32_t cy, uint16_t bits, size_t off) {
        b[at] = BYTE(kind[0]);
        b[at + 1] = BYTE(kind[1]);
        Put32(b, at + 2, 26);
        Put16(b, at + 6, w / 2);
        Put16(b, at + 8, h / 2);
        Put32(b, at + 10, uint32_t(off));
        Put32(b, at + 14, 12);
        Put16(b, at + 18, w);
        Put16(b, at + 20, cy);
        Put16(b, at + 22, 1);
        Put16(b, at + 24, bits);
    };
    header(maskHdr, 2 * h, 1, maskBits);
    std::memset(&b[maskHdr + 26 + 3], 0xFF, 3);
    if (colour) {
        header(colourHdr, h, 4, colourBits);
        for (int i = 0; i < 16; ++i) std::memcpy(&b[colourHdr + 26 + 3 * size_t(i)], kTableBgr[i], 3);
    }
    for (uint32_t y = 0; y < h; ++y) {
        const std::string& line = pic[h - 1 - y];  // bottom row first
        for (uint32_t x = 0; x < w; ++x) {
            const char c = line[x];
            const bool andBit = c == '.' || c == '~';
            bool xorBit = c == '~';
            const int index = andBit ? 0 : std::stoi(std::string(1, c), nullptr, 16);
            if (!colour && !andBit) xorBit = index == 1;
            const BYTE bit = BYTE(0x80 >> (x % 8));
            if (xorBit) b[maskBits + y * maskStride + x / 8] |= bit;
            if (andBit) b[maskBits + (y + h) * maskStride + x / 8] |= bit;
            if (colour) b[colourBits + y * colourStride + x / 2] |= BYTE(index << (x % 2 ? 0 : 4));
        }
    }
    return b;
}

uint32_t Expected(char c, bool colour) {
    if (c == '.') return kTransparent;
    if (c == '~') return kBlack;
    const int index = std::stoi(std::string(1, c), nullptr, 16);
    if (!colour) return index ? kWhite : kBlack;
    return TableColour(index);
}

void ExpectPicture(const tv::Canvas& c, const Picture& pic, bool colour) {
    ASSERT_EQ(c.width(), int(pic[0].size()));
    ASSERT_EQ(c.height(), int(pic.size()));
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            EXPECT_EQ(c.at(x, y), Expected(pic[size_t(y)][size_t(x)], colour)) << x << "," << y;
}

// Nine pels wide so that rows need padding in both bitmaps; every pel kind
// and every colour of the table appears.
const Picture kPicture = {
    "..~0123..",
    ".456789a~",
    "bcdef.~.7",
};

TEST(DecodePointer, ColourPointerGivesEveryPelKind) {
    const Bytes data = BuildPointer(kPicture);
    tv::Canvas c;
    std::string error;
    ASSERT_TRUE(tv::DecodePointer(data.data(), ULONG(data.size()), &c, &error)) << error;
    ExpectPicture(c, kPicture, true);
}

TEST(DecodePointer, MonochromeIconUsesTheXorBitForColour) {
    const Picture pic = {"0.1~", "1100", "~..1"};
    const Bytes data = BuildPointer(pic, "IC");
    tv::Canvas c;
    std::string error;
    ASSERT_TRUE(tv::DecodePointer(data.data(), ULONG(data.size()), &c, &error)) << error;
    ExpectPicture(c, pic, false);
}

TEST(DecodePointer, ProgramIconDecodesAt64x64) {
    const tv::ResourceEntry* icon = nullptr;
    for (size_t i = 0; i < tvResourceCount; ++i)
        if (tvResourceTable[i].type == RT_POINTER && tvResourceTable[i].id == 257) icon = &tvResourceTable[i];
    ASSERT_NE(icon, nullptr);
    tv::Canvas c;
    std::string error;
    ASSERT_TRUE(tv::DecodePointer(icon->data, icon->size, &c, &error)) << error;
    ASSERT_EQ(c.width(), 64);
    ASSERT_EQ(c.height(), 64);
    int transparent = 0, opaque = 0;
    const uint32_t allowed[] = {TableColour(0), TableColour(7), TableColour(13), TableColour(14)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = c.at(x, y);
            if (p == kTransparent) {
                ++transparent;
                continue;
            }
            ++opaque;
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), p), std::end(allowed))
                << std::hex << p << " at " << std::dec << x << "," << y;
        }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
}

// Every shorter prefix is refused, and the canvas keeps what it had. Each
// prefix lives in its own allocation so that a read past it is caught.
TEST(DecodePointer, EveryTruncationIsRefused) {
    const Bytes data = BuildPointer(kPicture);
    for (size_t len = 0; len < data.size(); ++len) {
        Bytes cut(data.begin(), data.begin() + long(len));
        tv::Canvas c(2, 2, 0x12345678u);
        std::string error;
        EXPECT_FALSE(tv::DecodePointer(cut.data(), ULONG(len), &c, &error)) << len;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(c.width(), 2);
        EXPECT_EQ(c.at(1, 1), 0x12345678u);
    }
    tv::Canvas c;
    EXPECT_FALSE(tv::DecodePointer(nullptr, 100, &c, nullptr));
    EXPECT_FALSE(tv::DecodePointer(data.data(), ULONG(data.size()), nullptr, nullptr));
}

struct Corruption {
    const char* name;
    size_t offset;
    std::vector<BYTE> bytes;
    const char* reason;  // part of the error message
};

class CorruptPointer : public testing::TestWithParam<Corruption> {};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

TEST_P(CorruptPointer, IsRefusedWithAReason) {
    const Corruption& k = GetParam();
    Bytes data = BuildPointer(kPicture);
    std::copy(k.bytes.begin(), k.bytes.end(), data.begin() + long(k.offset));
    tv::Canvas c;
    std::string error;
    EXPECT_FALSE(tv::DecodePointer(data.data(), ULONG(data.size()), &c, &error));
    EXPECT_NE(error.find(k.reason), std::string::npos) << error;
    EXPECT_EQ(c.width(), 0);
}

// Offsets: mask header at 14 (info at 28), colour header at 46 (info at 60).
const Corruption kCorruptions[] = {
    {"NotAPointer", 14, {'X', 'Y'}, "not a pointer"},
    {"ColourTypeDiffers", 46, {'P', 'T'}, "wrong type"},
    {"MaskBitsFarAway", 24, {0xFF, 0xFF, 0xFF, 0xFF}, "mask bits"},
    {"ColourBitsOneByteLate", 56, {145, 0, 0, 0}, "colour bits run past the end"},
    {"ColourBitsFarAway", 56, {0xF0, 0xFF, 0xFF, 0x7F}, "colour bits"},
    {"UnknownHeaderSize", 28, {13, 0, 0, 0}, "unknown size"},
    {"HugeHeaderSize", 28, {0xFF, 0xFF, 0xFF, 0xFF}, "unknown size"},
    {"EightBitMask", 38, {8, 0}, "1- and 4-bit"},
    {"TwoPlanes", 68, {2, 0}, "plane"},
    {"OddMaskHeight", 34, {7, 0}, "odd height"},
    {"ZeroWidth", 32, {0, 0}, "impossible size"},
    {"ColourSizeDiffers", 64, {8, 0}, "does not match"},
    {"HugeMask", 32, {0xFF, 0x7F, 0xFE, 0xFF}, "mask bits"},
};

INSTANTIATE_TEST_SUITE_P(Data, CorruptPointer, testing::ValuesIn(kCorruptions), tv::test::CaseName());

// Random damage to header bytes: each result is a clean refusal or a picture
// of the declared size; under the sanitizers any read out of bounds fails.
TEST(DecodePointer, RandomDamageNeverReadsOutOfBounds) {
    const Bytes good = BuildPointer(kPicture);
    std::mt19937 rng(12345);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes data = good;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) data[rng() % 120] = BYTE(rng());
        const size_t len = (rng() % 4 == 0) ? rng() % data.size() : data.size();
        Bytes cut(data.begin(), data.begin() + long(len));
        tv::Canvas c;
        std::string error;
        if (tv::DecodePointer(cut.data(), ULONG(len), &c, &error)) {
            ++decoded;
            EXPECT_GT(c.width(), 0);
            EXPECT_GT(c.height(), 0);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_GT(decoded, 0);
}

}  // namespace
