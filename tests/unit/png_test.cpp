// PNG writing: the file is read back by cairo's reader (libpng) and, when
// installed, by ImageMagick, and compared pixel by pixel.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The file's bytes, none when it cannot be read.
Bytes FileBytes(const std::string& path) {
    // An unreadable file and an empty one look the same here; callers check the size before they
    // index.
    const std::string s = ReadFile(path).value_or("");
    return Bytes(s.begin(), s.end());
}

// Reads the PNG file back with cairo's reader (libpng), into straight ARGB.
std::vector<uint32_t> DecodePng(const std::string& path, int* w, int* h) {
    // Cairo returns a surface object even on failure, with the reason in its status, so the error
    // path has to destroy it too.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        throw std::runtime_error("not a readable PNG: " + why);
    }
    *w = cairo_image_surface_get_width(s);
    *h = cairo_image_surface_get_height(s);
    // Rows may be padded, so a row's start is found from the stride in bytes and not from width *
    // 4.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<uint32_t> px;
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x) {
            uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
            const uint32_t a = p >> 24;
            // Alpha 0 would divide by zero and alpha 255 leaves colours as they are, so only the
            // values between are converted back from premultiplied form.
            if (a != 0 && a != 255) {
                auto um = [&](int shift) {
                    // Rounded division by alpha: a stored 128 at alpha 128 gives (128 * 255 + 64)
                    // / 128 = 255. The cap keeps a channel from spilling into its neighbour.
                    return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
                };
                p = (a << 24) | um(16) | um(8) | um(0);
            }
            px.push_back(p);
        }
    // The pixel data belongs to the surface, so it is released only after every pixel has been
    // copied.
    cairo_surface_destroy(s);
    return px;
}

// What a PNG keeps of a pixel: opaque ones exactly; the others with their
// alpha exact and their colour to the precision the alpha leaves (cairo
// stores colour premultiplied); nothing of the colour of a fully transparent one.
bool SamePixel(uint32_t got, uint32_t want) {
    const uint32_t a = want >> 24;
    if (a == 255) return got == want;
    if ((got >> 24) != a) return false;
    if (a == 0) return true;
    for (int shift : {16, 8, 0}) {
        // Scaling both channels by alpha turns the limit into 255 / alpha levels. At alpha 128 a
        // difference of 1 passes (128) and 2 fails (256); at alpha 4 up to 63 levels pass.
        const int g = int((got >> shift) & 0xFF) * int(a), w = int((want >> shift) & 0xFF) * int(a);
        if (std::abs(g - w) > 255) return false;
    }
    return true;
}

class PngTest : public testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.Path(name); }

    // Saves the canvas, decodes the file, then checks header, size and pixels in that order. A
    // failed ASSERT leaves only this function, so a test that calls it several times goes on with
    // its next picture.
    void RoundTrip(const tv::Canvas& c) {
        const std::string path = file("pic.png");
        std::string error;
        ASSERT_TRUE(c.savePng(path, &error)) << error;
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        // DecodePng returns a value and so cannot use ASSERT; it throws instead, and the exception
        // becomes a test failure here.
        try {
            px = DecodePng(path, &w, &h);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const Bytes bytes = FileBytes(path);
        // Signature, chunk length, chunk type, width and height take 24 bytes, which puts the bit
        // depth at 24 and the colour type at 25.
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8) << "8 bits per channel";
        // One pixel with an alpha below 255 is enough to require the RGBA form.
        bool translucent = false;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) translucent = translucent || (c.at(x, y) >> 24) != 255;
        EXPECT_EQ(bytes[25], translucent ? 6 : 2) << "RGBA, or RGB for an opaque picture";
        // The sizes must agree before the loop, since px is indexed with the decoded width and the
        // canvas with the same coordinates.
        ASSERT_EQ(w, c.width());
        ASSERT_EQ(h, c.height());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_PRED2(SamePixel, px[size_t(y) * size_t(w) + size_t(x)], c.at(x, y)) << x << "," << y;
    }

    TempDir dir_;
};

tv::Canvas Noise(int w, int h, unsigned seed) {
    tv::Canvas c(w, h);
    // The seeded generator yields the same numbers on every run, so a failing picture can be
    // reproduced. Alpha is random as well.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c.set(x, y, uint32_t(rng()));
    return c;
}

TEST_F(PngTest, RoundTripsPixelsWithTheirAlpha) {
    tv::Canvas c(3, 2);
    c.set(0, 0, tv::Argb(255, 0, 0));
    // The pixels cover opaque, half transparent, fully transparent with a colour, and alpha 4,
    // where premultiplying rounds small channels to nothing.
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
    // The row wraps at the canvas height of 300, so every dot lands inside the picture.
    for (int x = 0; x < 1024; x += 13) c.set(x, x % 300, tv::Argb(200, uint8_t(x), 0));
    RoundTrip(c);
}

TEST_F(PngTest, FlatPicturesCompress) {
    tv::Canvas c(640, 480, tv::Argb(255, 255, 255));
    c.fillRect({100, 100, 200, 50}, tv::Argb(0, 0, 0), c.bounds());
    ASSERT_TRUE(c.savePng(file("flat.png")));
    // The limit is a fiftieth of the raw pixels: 1228800 / 50 = 24576 bytes.
    EXPECT_LT(std::filesystem::file_size(file("flat.png")), 640u * 480u * 4u / 50u);
}

TEST_F(PngTest, ImageMagickReadsTheSamePixels) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick not installed";
    const tv::Canvas c = Noise(37, 11, 7);
    ASSERT_TRUE(c.savePng(file("im.png")));
    const std::string cmd = "convert '" + file("im.png") + "' -depth 8 rgba:'" + file("im.rgba") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes rgba = FileBytes(file("im.rgba"));
    // 37 * 11 pixels of four bytes make 1628. A short file has to stop the test here, before the
    // pointer arithmetic below.
    ASSERT_EQ(rgba.size(), 37u * 11u * 4u);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            // Raw output has no header or row padding: pixel (2, 1) starts at (37 + 2) * 4 = 156,
            // in the order red, green, blue, alpha.
            const uint8_t* p = rgba.data() + (size_t(y) * 37 + size_t(x)) * 4;
            ASSERT_PRED2(SamePixel, tv::Argb(p[0], p[1], p[2], p[3]), c.at(x, y)) << x << "," << y;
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
    // Emptied so that the check below can only be met by a message from the next call.
    error.clear();
    EXPECT_FALSE(c.savePng(file("taken.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(file("taken.png")));
    // The one entry is taken.png itself. A leftover temporary file, or a "no" folder made by the
    // first save, would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Dir()), std::filesystem::directory_iterator()), 1);

    error.clear();
    EXPECT_FALSE(tv::Canvas().savePng(file("empty.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(file("empty.png")));
    EXPECT_FALSE(c.savePng("", &error));
}

TEST_F(PngTest, ReplacesAnExistingFileWhole) {
    // The temporary stream closes at the end of the statement, so the 100000 bytes are in the file
    // before the save starts.
    std::ofstream(file("old.png")) << std::string(100000, 'x');
    ASSERT_TRUE(tv::Canvas(2, 2, tv::Argb(1, 2, 3)).savePng(file("old.png")));
    int w = 0, h = 0;
    EXPECT_NO_THROW(DecodePng(file("old.png"), &w, &h));
    EXPECT_EQ(w, 2);
}

}  // namespace
