// The generated icon resource: its headers, colour tables, masks and pels
// against the picture it was made from, the PNG made from it, and the
// generator's refusal of broken pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_data.h"
#include "run.h"

namespace {

using tooltest::RunTool;

// Checks the generated icon from three sides. The byte array compiled in as kIconPointer is read
// at fixed offsets, first its headers and colour tables, then mask bits and colour pels against
// the rows PictureRows loads from the text picture. The PNG files are checked by their header
// bytes and, through ImageMagick run in a shell, pel by pel; the 64 x 64 one serves as the
// reference for the other sizes. Finally the generator is run on bad arguments and broken
// pictures, where its exit code and error text count. Le16 and Le32 assemble little-endian
// numbers, low byte first.
unsigned Le16(std::size_t at) { return kIconPointer[at] | (kIconPointer[at + 1] << 8); }
// Each byte is widened to uint32_t before its shift, because a plain int would overflow when a top
// byte of 0x80 or more moves up by 24 bits.
uint32_t Le32(std::size_t at) {
    return uint32_t(kIconPointer[at]) | (uint32_t(kIconPointer[at + 1]) << 8) | (uint32_t(kIconPointer[at + 2]) << 16) |
           (uint32_t(kIconPointer[at + 3]) << 24);
}

// The picture rows of icon.txt, top row first.
std::vector<std::string> PictureRows() {
    // An unreadable picture yields no rows here, not an error; the row count check in the mask
    // test turns that into a failure. Blank lines and lines starting with '#' do not count as
    // rows.
    std::vector<std::string> rows;
    std::istringstream in(ReadFile(TV_ICON_TXT).value_or(""));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    return rows;
}

TEST(IconResource, HeaderFieldsAndSize) {
    // 120 bytes of headers and colour tables, 128 mask rows of 8 bytes (1024) and 64 colour rows
    // of 32 bytes (2048) make 3192.
    ASSERT_EQ(kIconPointerSize, 3192u);
    struct Field {
        std::size_t offset;
        int size;  // 2 or 4 bytes, little-endian
        uint32_t value;
        const char* name;
    };
    // The offsets tie together: the mask bits start at 120, where the 48-byte colour table from 72
    // ends, and the colour pels at 120 + 128 * 8 = 1144. The mask is 128 rows high for a 64-row
    // picture because it holds the XOR half and then the AND half. A change of one size shifts the
    // offsets after it.
    const Field fields[] = {
        {0, 2, 'B' | ('A' << 8), "array usType"},
        {2, 4, 40, "array cbSize"},
        {6, 4, 0, "offNext"},
        {10, 2, 0, "cxDisplay"},
        {12, 2, 0, "cyDisplay"},
        {14, 2, 'C' | ('I' << 8), "mask usType"},
        {16, 4, 26, "mask cbSize"},
        {20, 2, 32, "mask xHotspot"},
        {22, 2, 32, "mask yHotspot"},
        {24, 4, 120, "mask offBits"},
        {28, 4, 12, "mask cbFix"},
        {32, 2, 64, "mask cx"},
        {34, 2, 128, "mask cy"},
        {36, 2, 1, "mask cPlanes"},
        {38, 2, 1, "mask cBitCount"},
        {46, 2, 'C' | ('I' << 8), "colour usType"},
        {48, 4, 26, "colour cbSize"},
        {52, 2, 32, "colour xHotspot"},
        {54, 2, 32, "colour yHotspot"},
        {56, 4, 1144, "colour offBits"},
        {60, 4, 12, "colour cbFix"},
        {64, 2, 64, "colour cx"},
        {66, 2, 64, "colour cy"},
        {68, 2, 1, "colour cPlanes"},
        {70, 2, 4, "colour cBitCount"},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.size == 2 ? Le16(f.offset) : Le32(f.offset), f.value) << f.name << " at " << f.offset;

    const std::vector<uint8_t> monoTable = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(kIconPointer + 40, kIconPointer + 46), monoTable);
    // Sixteen entries of three bytes, blue first, then green and red. Entry 7, 00 FF FF, is
    // therefore yellow, and entry 14, 00 34 78, is the brown that the PNG test expects as 78 34
    // 00.
    const std::vector<uint8_t> colourTable = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
                                              0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                                              0x40, 0x40, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x80,
                                              0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00, 0x34, 0x78, 0xC0, 0xC0, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(kIconPointer + 72, kIconPointer + 120), colourTable);
}

TEST(IconResource, MasksAndPelsMatchThePicture) {
    const std::vector<std::string> rows = PictureRows();
    ASSERT_EQ(rows.size(), 64u);
    // The XOR half fills bytes 120 to 631. It has to be zero so that a pel whose AND bit is set
    // leaves the background as it is; a set XOR bit there would invert it.
    for (std::size_t i = 120; i < 120 + 512; ++i) ASSERT_EQ(kIconPointer[i], 0) << "XOR mask byte " << i;

    std::set<int> used;
    int opaque = 0;
    for (int y = 0; y < 64; ++y) {
        ASSERT_EQ(rows[y].size(), 64u);
        const int stored = 63 - y;  // rows are stored bottom-up
        for (int x = 0; x < 64; ++x) {
            // One bit per pel, leftmost in the top bit, 8 bytes a row, with the AND half starting
            // at 632. For x = 10, y = 63 the stored row is 0, so the bit is 0x20 of byte 633.
            const bool andBit = kIconPointer[632 + stored * 8 + x / 8] & (0x80 >> (x % 8));
            const uint8_t byte = kIconPointer[1144 + stored * 32 + x / 2];
            // Two pels share a byte, the left one in the high half. For x = 5, y = 0 the byte is
            // 1144 + 63 * 32 + 2 = 3162, and the index is its low four bits.
            const int idx = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
            const char c = rows[y][x];
            EXPECT_EQ(andBit, c == '.') << "transparency at " << x << "," << y;
            if (c == '.') continue;
            ++opaque;
            used.insert(idx);
            // A letter outside the four known ones wants -1, which no 4-bit index can equal, so it
            // fails the comparison below.
            const int want = c == 'K' ? 0 : c == 'Y' ? 7 : c == 'C' ? 13 : c == 'B' ? 14 : -1;
            EXPECT_EQ(idx, want) << "colour at " << x << "," << y << " ('" << c << "')";
        }
    }
    for (int idx : used) EXPECT_TRUE(idx == 0 || idx == 7 || idx == 13 || idx == 14) << idx;
    // A yellow cookie with brown creases: both colours appear, on a ground
    // that leaves the corners clear.
    EXPECT_TRUE(used.count(7) && used.count(14));
    // More than 1024 of the 4096 pels must be opaque, so a nearly empty picture fails even when
    // resource and text agree.
    EXPECT_GT(opaque, 64 * 64 / 4);
    EXPECT_EQ(rows[0][0], '.');
    EXPECT_EQ(rows[63][63], '.');
}

TEST(IconPng, IsSixtyFourSquareRgbaWithThePicturesAlpha) {
    const std::string png = ReadFile(TV_ICON_PNG).value_or("");
    // The 8-byte signature and the complete IHDR chunk (length 4, type 4, data 13, CRC 4) take 33
    // bytes; the fixed positions read below all lie within them.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height are big-endian here, unlike the resource. The explicit length 8 is needed
    // because the literal starts with a zero byte and would otherwise give an empty string.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8));  // 64 x 64
    EXPECT_EQ(png[24], 8);                                                 // bits per sample
    EXPECT_EQ(png[25], 6);                                                 // RGBA

    // The pixels, read back by an independent decoder when one is installed.
    const tooltest::RunResult conv = RunTool({"/bin/sh", "-c",
                                              std::string("command -v convert >/dev/null && "
                                                          "convert '") +
                                                  TV_ICON_PNG + "' rgba:-"});
    // The header checks have run by now, so a skip leaves out only the pixel comparison.
    if (conv.code != 0) GTEST_SKIP() << "ImageMagick convert is not available";
    ASSERT_EQ(conv.out.size(), 64u * 64u * 4u);
    const std::vector<std::string> rows = PictureRows();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The raw output has four bytes per pel, top row first, so y needs no flip as it did
            // for the resource. The cast to unsigned makes an alpha of 0xFF compare as 255 where
            // char is signed.
            const unsigned char* px = reinterpret_cast<const unsigned char*>(&conv.out[(y * 64 + x) * 4]);
            const char c = rows[y][x];
            ASSERT_EQ(px[3], c == '.' ? 0 : 255) << x << "," << y;
            if (c == 'Y') {
                EXPECT_TRUE(px[0] == 0xFF && px[1] == 0xFF && px[2] == 0x00) << x << "," << y;
            }
            if (c == 'B') {
                EXPECT_TRUE(px[0] == 0x78 && px[1] == 0x34 && px[2] == 0x00) << x << "," << y;
            }
        }
}

// The icon theme's other sizes, read back with ImageMagick: whole multiples
// of 64 repeat every pel exactly (no blur); smaller sizes keep the
// picture's coverage, each pel the average of the area it stands for.
TEST(IconPng, OtherSizesAreTheSamePictureScaled) {
    // Exit code 99 means that convert is absent, which skips the test; any other failure of
    // convert still shows up as a failed check.
    auto rgba = [](const std::string& path) {
        return RunTool({"/bin/sh", "-c", "command -v convert >/dev/null || exit 99; convert '" + path + "' rgba:-"});
    };
    const tooltest::RunResult base = rgba(TV_ICON_PNG);
    if (base.code == 99) GTEST_SKIP() << "ImageMagick convert is not available";
    ASSERT_EQ(base.out.size(), 64u * 64u * 4u);
    auto alphaSum = [](const std::string& px) {
        double sum = 0;
        for (std::size_t i = 3; i < px.size(); i += 4) sum += static_cast<unsigned char>(px[i]);
        return sum;
    };
    const double baseAlpha = alphaSum(base.out);
    for (int size : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string path =
            std::string(TV_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/tirvasol.png";
        const tooltest::RunResult r = rgba(path);
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(r.out.size(), std::size_t(size) * size * 4);
        if (size % 64 == 0) {
            // Each source pel becomes an f x f block. At size 256, f is 4, and the pel at x = 7, y
            // = 5 must equal source pel 1,1 in all four channels.
            const int f = size / 64;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    ASSERT_EQ(r.out.substr((y * size + x) * 4, 4), base.out.substr(((y / f) * 64 + x / f) * 4, 4))
                        << x << "," << y;
        } else {
            // Coverage is kept (within rounding), and the edge pels are
            // partly transparent rather than cut hard.
            const double scale = double(size * size) / (64.0 * 64.0);
            // Rounding an averaged alpha to a whole number shifts it by at most 0.5, so the sum
            // may be off by half a unit per pel. At size 32 the scale is 0.25 and the allowance
            // 512.
            EXPECT_NEAR(alphaSum(r.out), baseAlpha * scale, size * size * 0.5);
            int partial = 0;
            for (std::size_t i = 3; i < r.out.size(); i += 4) {
                const auto a = static_cast<unsigned char>(r.out[i]);
                partial += a > 0 && a < 255;
            }
            EXPECT_GT(partial, 0);
            // The middle of the cookie stays the picture's yellow.
            const std::size_t mid = ((size * 22 / 64) * size + size * 24 / 64) * 4;
            EXPECT_EQ(r.out.substr(mid, 4), std::string("\xFF\xFF\x00\xFF", 4));
        }
    }
    TempDir dir;
    // Two sizes the generator must refuse and an argument without '='. These exit with 2, while a
    // broken picture exits with 1.
    for (const char* bad : {"100=x.png", "0=x.png", "32"}) {
        const tooltest::RunResult r =
            RunTool({TV_MKICON, TV_ICON_TXT, (dir / "out.cpp").string(), (dir / "out.png").string(), bad});
        EXPECT_EQ(r.code, 2) << bad;
    }
}

TEST(IconGenerator, RefusesBrokenPictures) {
    const std::string good(64, '.');
    std::string rows63;
    for (int i = 0; i < 63; ++i) rows63 += good + "\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"too few rows", rows63, "63 rows"},
        {"short row", rows63 + std::string(63, '.') + "\n", "64 pels"},
        {"unknown pel", rows63 + std::string(10, '.') + "Z" + std::string(53, '.') + "\n", "unknown pel 'Z'"},
        {"too many rows", rows63 + good + "\n" + good + "\n", "more than 64 rows"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "icon.txt", c.text);
        const tooltest::RunResult r =
            RunTool({TV_MKICON, (dir / "icon.txt").string(), (dir / "out.cpp").string(), (dir / "out.png").string()});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // A refused picture must leave no source file behind. The cases share one folder, so a
        // file written by an earlier case would make the later ones fail here too.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp")) << c.name;
    }
    const tooltest::RunResult missing =
        RunTool({TV_MKICON, (dir / "none.txt").string(), (dir / "out.cpp").string(), (dir / "out.png").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

}  // namespace
