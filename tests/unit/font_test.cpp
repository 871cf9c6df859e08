// The system font: metrics, measuring, drawing with clipping, error paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/font.h"

namespace {

constexpr uint32_t kWhite = tv::Argb(255, 255, 255);
constexpr uint32_t kBlack = tv::Argb(0, 0, 0);

tv::Font& SystemFont() {
    std::string error;
    tv::Font* font = tv::Font::System(&error);
    if (!font) ADD_FAILURE() << error;
    return *font;
}

// Bounding box of the pixels that differ from white; empty when none do.
tv::PixRect Ink(const tv::Canvas& c) {
    int x0 = c.width(), y0 = c.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.at(x, y) != kWhite) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool Inside(const tv::PixRect& inner, const tv::PixRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

TEST(Font, MetricsArePlausibleForATenPointFont) {
    tv::Font& f = SystemFont();
    EXPECT_EQ(f.height(), f.ascent() + f.descent());
    EXPECT_GE(f.height(), 11);
    EXPECT_LE(f.height(), 24);
    EXPECT_GT(f.descent(), 0);
    // The average lies between a narrow and a wide letter.
    EXPECT_GT(f.averageCharWidth(), f.measure("i"));
    EXPECT_LT(f.averageCharWidth(), f.measure("W"));
}

TEST(Font, MeasureAddsAdvancesAndDecodesBytes) {
    tv::Font& f = SystemFont();
    EXPECT_EQ(f.measure(""), 0);
    EXPECT_GT(f.measure("X"), 0);
    EXPECT_EQ(f.measure("XXXX"), 4 * f.measure("X"));
    EXPECT_GT(f.measure("W"), f.measure("i"));
    // A byte that is not UTF-8 measures as its CP437 character.
    EXPECT_EQ(f.measure("\x80"), f.measure("\xC3\x87"));  // Ç
    EXPECT_EQ(f.measure("\xDB"), f.measure("\xE2\x96\x88"));  // █
    // A character the font lacks still takes room (its missing-glyph box).
    EXPECT_GT(f.measure("\xEE\x80\x80"), 0);  // U+E000, private use
}

TEST(Font, DrawnGlyphStaysInsideItsMeasuredBox) {
    tv::Font& f = SystemFont();
    for (const char* text : {"X", "Wig", "\x80\x81", "j\xC3\x87"}) {
        tv::Canvas c(80, 40, kWhite);
        f.draw(c, 10, 5, text, kBlack, c.bounds());
        const tv::PixRect ink = Ink(c);
        ASSERT_FALSE(ink.empty()) << text;
        // Allow one pixel of overhang for glyphs such as j that reach left.
        const tv::PixRect box{10 - 1, 5, f.measure(text) + 2, f.height()};
        EXPECT_TRUE(Inside(ink, box)) << testing::PrintToString(text) << ": ink " << ink.x << "," << ink.y << " " << ink.w << "x"
                                      << ink.h;
    }
}

TEST(Font, XHasDarkPixelsAboveTheBaselineAndTakesTheColour) {
    tv::Font& f = SystemFont();
    tv::Canvas c(40, 30, kWhite);
    const uint32_t red = tv::Argb(200, 0, 0);
    f.draw(c, 3, 2, "X", red, c.bounds());
    int dark = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const uint32_t p = c.at(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (p == kWhite) continue;
            EXPECT_EQ(g, b) << "not a shade of the text colour at " << x << "," << y;
            EXPECT_GE(r, 200);
            EXPECT_LT(y, 2 + f.ascent()) << "ink below the baseline";
            EXPECT_GE(y, 2);
            if (g < 100) ++dark;
        }
    EXPECT_GE(dark, 8);
}

TEST(Font, DrawingIsClipped) {
    tv::Font& f = SystemFont();
    tv::Canvas full(60, 30, kWhite);
    f.draw(full, 5, 5, "XXXX", kBlack, full.bounds());
    const tv::PixRect ink = Ink(full);
    ASSERT_FALSE(ink.empty());
    // Clip away the left and bottom halves of the ink.
    const tv::PixRect clip{ink.x + ink.w / 2, ink.y, ink.w, ink.h / 2};
    tv::Canvas clipped(60, 30, kWhite);
    f.draw(clipped, 5, 5, "XXXX", kBlack, clip);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            if (clip.contains(x, y))
                EXPECT_EQ(clipped.at(x, y), full.at(x, y)) << x << "," << y;
            else
                EXPECT_EQ(clipped.at(x, y), kWhite) << x << "," << y;
        }
    EXPECT_FALSE(Ink(clipped).empty());
}

TEST(Font, DrawingAtOrPastTheCanvasEdgesIsSafe) {
    tv::Font& f = SystemFont();
    tv::Canvas c(8, 8, kWhite);
    for (int x : {-1000, -5, 0, 5, 7, 1000})
        for (int y : {-1000, -5, 0, 5, 1000}) f.draw(c, x, y, "W\xC3\xA9j", kBlack, {-50, -50, 200, 200});
    tv::Canvas empty;
    f.draw(empty, 0, 0, "X", kBlack, {0, 0, 10, 10});
    SUCCEED();
}

TEST(Font, AnyByteSequenceMeasuresAndDraws) {
    tv::Font& f = SystemFont();
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    all += "\xF0\x9F\x8D";  // cut-off sequence at the end
    tv::Canvas c(4000, 20, kWhite);
    f.draw(c, 0, 0, all, kBlack, c.bounds());
    EXPECT_GT(f.measure(all), 256 * 2);
    EXPECT_FALSE(Ink(c).empty());
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tv-draw-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(Font, OpenRefusesWhatIsNotAFont) {
    TempDir dir;
    std::ofstream(dir.file("text.ttf")) << "this is not a font";
    std::ofstream(dir.file("empty.ttf"));
    ASSERT_EQ(mkfifo(dir.file("fifo.ttf").c_str(), 0600), 0);
    for (const std::string& path : {dir.file("missing.ttf"), dir.file("text.ttf"), dir.file("empty.ttf"),
                                    dir.file("fifo.ttf"), dir.file("")}) {
        std::string error;
        EXPECT_EQ(tv::Font::Open(path, 0, &error), nullptr) << path;
        EXPECT_NE(error.find("font"), std::string::npos) << path << ": " << error;
    }
}

const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// TIRVASOL_FONT names the font file; the check runs in a fresh process so that
// the process-wide font is loaded under the variable.
TEST(FontOverride, EnvironmentVariableSelectsTheFile) {
    if (access(kMonoFont, R_OK) != 0) GTEST_SKIP() << "no monospaced test font";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TIRVASOL_FONT", kMonoFont, 1);
            std::string error;
            tv::Font* f = tv::Font::System(&error);
            const bool mono = f && f->measure("i") == f->measure("W") && f->averageCharWidth() == f->measure("m");
            std::exit(mono ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST(FontOverride, BadPathIsAClearError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TIRVASOL_FONT", "/nonexistent/tv-font.ttf", 1);
            std::string error;
            tv::Font* f = tv::Font::System(&error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(f == nullptr && !error.empty() ? 7 : 1);
        },
        testing::ExitedWithCode(7), "/nonexistent/tv-font.ttf");
}

}  // namespace
