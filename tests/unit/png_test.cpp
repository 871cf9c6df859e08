// PNG writing: the file is read back by an independent decoder written here
// (chunk CRCs, zlib header, stored and fixed-Huffman blocks, Adler-32) and,
// when installed, by ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Inflates stored and fixed-Huffman blocks; throws on anything else or on a
// malformed stream.
class Inflater {
public:
    explicit Inflater(const Bytes& in) : in_(in) {}

    Bytes run() {
        Bytes out;
        bool last = false;
        while (!last) {
            last = bit();
            const unsigned type = bits(2);
            if (type == 0) {
                pos_ = (pos_ + 7) / 8 * 8;
                const unsigned len = bits(16), nlen = bits(16);
                if ((len ^ 0xFFFFu) != nlen) throw std::runtime_error("stored length check");
                for (unsigned i = 0; i < len; ++i) out.push_back(uint8_t(bits(8)));
            } else if (type == 1) {
                for (;;) {
                    const unsigned sym = literal();
                    if (sym < 256) {
                        out.push_back(uint8_t(sym));
                    } else if (sym == 256) {
                        break;
                    } else {
                        static const unsigned base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                        15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
                        static const unsigned extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
                        if (sym > 285) throw std::runtime_error("bad length symbol");
                        const unsigned len = base[sym - 257] + bits(extra[sym - 257]);
                        unsigned d = 0;
                        for (int i = 0; i < 5; ++i) d = (d << 1) | bit();
                        if (d > 29) throw std::runtime_error("bad distance symbol");
                        unsigned dist = 1;
                        if (d < 4) {
                            dist = d + 1;
                        } else {
                            const unsigned eb = (d - 2) / 2;
                            dist = ((2 + (d & 1)) << eb) + 1 + bits(eb);
                        }
                        if (dist > out.size() || dist > 32768) throw std::runtime_error("distance too far");
                        for (unsigned i = 0; i < len; ++i) out.push_back(out[out.size() - dist]);
                    }
                }
            } else {
                throw std::runtime_error("unexpected block type");
            }
        }
        return out;
    }
    size_t bytesUsed() const { return (pos_ + 7) / 8; }

private:
    unsigned bit() {
        if (pos_ / 8 >= in_.size()) throw std::runtime_error("stream ends early");
        const unsigned b = (in_[pos_ / 8] >> (pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    unsigned bits(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    // Fixed code: read 7 bits most significant first, then extend as needed.
    unsigned literal() {
        unsigned c = 0;
        for (int i = 0; i < 7; ++i) c = (c << 1) | bit();
        if (c <= 0x17) return 256 + c;
        c = (c << 1) | bit();
        if (c >= 0x30 && c <= 0xBF) return c - 0x30;
        if (c >= 0xC0 && c <= 0xC7) return 280 + (c - 0xC0);
        c = (c << 1) | bit();
        if (c >= 0x190 && c <= 0x1FF) return 144 + (c - 0x190);
        throw std::runtime_error("bad literal code");
    }
    const Bytes& in_;
    size_t pos_ = 0;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Decodes the PNG file into ARGB pixels, checking every structural promise.
std::vector<uint32_t> DecodePng(const Bytes& file, int* w, int* h) {
    const Bytes sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(sig.begin(), sig.end(), file.begin()))
        throw std::runtime_error("bad signature");
    size_t at = 8;
    Bytes idat;
    bool ihdr = false, iend = false;
    while (at + 12 <= file.size() && !iend) {
        const uint32_t len = Be32(file, at);
        if (at + 12 + len > file.size()) throw std::runtime_error("chunk past the end");
        const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        if (BitwiseCrc(file.data() + at + 4, len + 4) != Be32(file, at + 8 + len))
            throw std::runtime_error("bad CRC in " + type);
        const size_t body = at + 8;
        if (type == "IHDR") {
            *w = int(Be32(file, body));
            *h = int(Be32(file, body + 4));
            if (len != 13 || file[body + 8] != 8 || file[body + 9] != 6 || file[body + 12] != 0)
                throw std::runtime_error("not 8-bit RGBA, non-interlaced");
            ihdr = true;
        } else if (type == "IDAT") {
            idat.insert(idat.end(), file.begin() + long(body), file.begin() + long(body + len));
        } else if (type == "IEND") {
            iend = true;
        }
        at += 12 + len;
    }
    if (!ihdr || !iend || at != file.size()) throw std::runtime_error("missing IHDR/IEND or trailing bytes");
    if (idat.size() < 6 || (idat[0] & 0x0F) != 8 || ((idat[0] << 8) | idat[1]) % 31 != 0 || (idat[1] & 0x20))
        throw std::runtime_error("bad zlib header");
    const Bytes zbody(idat.begin() + 2, idat.end());
    Inflater inf(zbody);
    const Bytes raw = inf.run();
    if (inf.bytesUsed() + 4 != zbody.size()) throw std::runtime_error("zlib trailer misplaced");
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    if (((b << 16) | a) != Be32(zbody, zbody.size() - 4)) throw std::runtime_error("bad Adler-32");
    const size_t stride = size_t(*w) * 4 + 1;
    if (raw.size() != stride * size_t(*h)) throw std::runtime_error("wrong amount of image data");
    std::vector<uint32_t> px;
    for (int y = 0; y < *h; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * stride;
        if (row[0] != 0) throw std::runtime_error("unexpected filter");
        for (int x = 0; x < *w; ++x) {
            const uint8_t* p = row + 1 + 4 * x;
            px.push_back(tv::Argb(p[0], p[1], p[2], p[3]));
        }
    }
    return px;
}

class PngTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-png-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    void RoundTrip(const tv::Canvas& c) {
        const std::string path = file("pic.png");
        std::string error;
        ASSERT_TRUE(c.savePng(path, &error)) << error;
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        try {
            px = DecodePng(ReadFile(path), &w, &h);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        ASSERT_EQ(w, c.width());
        ASSERT_EQ(h, c.height());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(px[size_t(y) * size_t(w) + size_t(x)], c.at(x, y)) << x << "," << y;
    }

    std::string dir_;
};

tv::Canvas Noise(int w, int h, unsigned seed) {
    tv::Canvas c(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c.set(x, y, uint32_t(rng()));
    return c;
}

TEST_F(PngTest, RoundTripsPixelsWithTheirAlpha) {
    tv::Canvas c(3, 2);
    c.set(0, 0, tv::Argb(255, 0, 0));
    c.set(1, 0, tv::Argb(0, 255, 0, 128));
    c.set(2, 0, tv::Argb(0, 0, 255, 0));
    c.set(0, 1, tv::Argb(1, 2, 3, 4));
    c.set(1, 1, 0xFFFFFFFFu);
    c.set(2, 1, 0);
    RoundTrip(c);
}

TEST_F(PngTest, RoundTripsSinglePixelNoiseAndLongRuns) {
    RoundTrip(tv::Canvas(1, 1, tv::Argb(9, 8, 7)));
    // Random pixels give many literals and several blocks.
    RoundTrip(Noise(300, 250, 1));
    // Flat areas with stripes give long matches at many distances.
    tv::Canvas c(1024, 300, tv::Argb(240, 240, 240));
    for (int y = 0; y < 300; y += 7) c.fillRect({0, y, 1024, 2}, tv::Argb(0, 0, y % 256), c.bounds());
    for (int x = 0; x < 1024; x += 13) c.set(x, x % 300, tv::Argb(200, uint8_t(x), 0));
    RoundTrip(c);
}

TEST_F(PngTest, FlatPicturesCompress) {
    tv::Canvas c(640, 480, tv::Argb(255, 255, 255));
    c.fillRect({100, 100, 200, 50}, tv::Argb(0, 0, 0), c.bounds());
    ASSERT_TRUE(c.savePng(file("flat.png")));
    EXPECT_LT(std::filesystem::file_size(file("flat.png")), 640u * 480u * 4u / 50u);
}

TEST_F(PngTest, ImageMagickReadsTheSamePixels) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick not installed";
    const tv::Canvas c = Noise(37, 11, 7);
    ASSERT_TRUE(c.savePng(file("im.png")));
    const std::string cmd = "convert '" + file("im.png") + "' -depth 8 rgba:'" + file("im.rgba") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes rgba = ReadFile(file("im.rgba"));
    ASSERT_EQ(rgba.size(), 37u * 11u * 4u);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint8_t* p = rgba.data() + (size_t(y) * 37 + size_t(x)) * 4;
            ASSERT_EQ(tv::Argb(p[0], p[1], p[2], p[3]), c.at(x, y)) << x << "," << y;
        }
}

TEST_F(PngTest, FailuresReportAndKeepWhatWasThere) {
    const tv::Canvas c(4, 4);
    std::string error;
    EXPECT_FALSE(c.savePng(file("no/such/dir/x.png"), &error));
    EXPECT_NE(error.find("no/such/dir/x.png"), std::string::npos) << error;

    // The target is a directory: it stays, and no temporary file is left.
    std::filesystem::create_directory(file("taken.png"));
    std::ofstream(file("taken.png/inside")) << "keep";
    error.clear();
    EXPECT_FALSE(c.savePng(file("taken.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(file("taken.png")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

    error.clear();
    EXPECT_FALSE(tv::Canvas().savePng(file("empty.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(file("empty.png")));
    EXPECT_FALSE(c.savePng("", &error));
}

TEST_F(PngTest, ReplacesAnExistingFileWhole) {
    std::ofstream(file("old.png")) << std::string(100000, 'x');
    ASSERT_TRUE(tv::Canvas(2, 2, tv::Argb(1, 2, 3)).savePng(file("old.png")));
    int w = 0, h = 0;
    EXPECT_NO_THROW(DecodePng(ReadFile(file("old.png")), &w, &h));
    EXPECT_EQ(w, 2);
}

}  // namespace
