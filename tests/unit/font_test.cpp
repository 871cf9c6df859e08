// Fonts: metrics, measuring, drawing with clipping, error paths; every font
// of the table below, and lines of other scripts. The look's choice of the
// system font (TIRVASOL_FONT, its fallback, the fitting to the screen) is
// checked here too, with the fonts it chooses from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/graphics/font.h"
#include "platform/look/system_font.h"
#include "tests/support/files.h"
#include "tests/support/pixels.h"

namespace {

constexpr uint32_t kWhite = tv::Argb(255, 255, 255);
constexpr uint32_t kBlack = tv::Argb(0, 0, 0);

// The line the program sizes its window to, and one with the tails and marks
// that reach furthest up and down in Latin text.
const char kSample[] = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";
const char kTall[] = "gjpqy \xC3\x81\xC3\x89\xC3\x8D Wig";  // gjpqy ÁÉÍ Wig

// Bounding box of the pixels that differ from white; empty when none do.
tv::PixRect Ink(const tv::Canvas& c) {
    return tv::test::InkBox(
        c, [](uint32_t p) { return p != kWhite; }, c.bounds());
}

bool Inside(const tv::PixRect& inner, const tv::PixRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

std::string Show(const tv::PixRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Draws `text` with its box's top-left corner at (left, top) of a white
// canvas; returns the box drawn into, in canvas pixels.
tv::PixRect DrawBoxed(const tv::Font& f, tv::Canvas& c, int left, int top, const std::string& text,
                      uint32_t argb = kBlack) {
    const tv::TextExtents e = f.extents(text);
    f.draw(c, left, top + e.ascent - f.ascent(), text, argb, c.bounds());
    return {left, top, e.width, e.ascent + e.descent};
}

// ---------------------------------------------------------------- the font table

struct FontCase {
    const char* label;
    const char* description;  // nullptr: the system font
    int dpi;
};

const FontCase kFonts[] = {
    {"System", nullptr, 96},
    {"DejaVuSans", "DejaVu Sans 10", 96},
    {"NotoSans", "Noto Sans 10", 96},
    {"LiberationSans", "Liberation Sans 10", 96},
    {"FreeSans", "FreeSans 10", 96},
    {"SerifItalic", "DejaVu Serif Italic 10", 96},  // letters that reach left and right of their advance
    {"NotoSansAt192dpi", "Noto Sans 10", 192},
};

void PrintTo(const FontCase& f, std::ostream* os) { *os << f.label; }

class Font : public testing::TestWithParam<FontCase> {
protected:
    void SetUp() override {
        std::string error;
        if (!GetParam().description) {
            font_ = tv::look::SystemFont(GetParam().dpi, &error);
        } else {
            owned_ = tv::Font::Create(GetParam().description, GetParam().dpi, &error);
            font_ = owned_.get();
        }
        ASSERT_NE(font_, nullptr) << error << " (tools/install-deps.sh installs the fonts of the table)";
    }
    const tv::Font& f() const { return *font_; }
    int scale() const { return GetParam().dpi / 96; }

private:
    std::unique_ptr<tv::Font> owned_;
    const tv::Font* font_ = nullptr;
};

TEST_P(Font, IsTheFontAskedForAtTenPoints) {
    if (GetParam().description) {
        const std::string family =
            std::string(GetParam().description).substr(0, std::strlen(GetParam().description) - 3);
        EXPECT_EQ(f().name(), family + " 10");
    } else {
        EXPECT_NE(f().name().find(" 10"), std::string::npos) << f().name();
    }
    EXPECT_EQ(f().dpi(), GetParam().dpi);
}

TEST_P(Font, MetricsArePlausibleForATenPointFont) {
    EXPECT_EQ(f().height(), f().ascent() + f().descent());
    EXPECT_GE(f().height(), 11 * scale());
    EXPECT_LE(f().height(), 26 * scale());
    EXPECT_GT(f().descent(), 0);
    // The average lies between a narrow and a wide letter.
    EXPECT_GT(f().averageCharWidth(), f().advance("i"));
    EXPECT_LT(f().averageCharWidth(), f().advance("W"));
}

TEST_P(Font, MeasureAddsAdvancesAndDecodesBytes) {
    EXPECT_EQ(f().measure(""), 0);
    EXPECT_GT(f().measure("X"), 0);
    EXPECT_EQ(f().advance("XXXX"), 4 * f().advance("X"));
    EXPECT_GE(f().measure("XXXX"), f().advance("XXXX"));
    EXPECT_GT(f().measure("W"), f().measure("i"));
    // A byte that is not UTF-8 measures as its CP437 character.
    EXPECT_EQ(f().measure("\x80"), f().measure("\xC3\x87"));          // Ç
    EXPECT_EQ(f().measure("\xDB"), f().measure("\xE2\x96\x88"));      // █
    EXPECT_EQ(f().measure("a\x01z"), f().measure("a\xE2\x98\xBAz"));  // ☺
    // A character no font has still takes room (its missing-glyph box).
    EXPECT_GT(f().measure("\xEE\x80\x80"), 0);  // U+E000, private use
    // Trailing and leading spaces count: centring keeps them.
    EXPECT_GT(f().measure(" Me "), f().measure("Me"));
}

// No ink outside the box that measuring gives, for glyphs that reach left
// (j), right (f), up (accents) and down (descenders); the line box of the
// font itself holds the tallest Latin line, so a window sized to the sample
// line holds every line of that width.
TEST_P(Font, DrawnGlyphStaysInsideItsMeasuredBox) {
    for (const char* text : {"X", "Wig", "\x80\x81", "j\xC3\x87", kTall, "fff", "\xC6\x92j", "\xC3\x85ngstr\xC3\xB6m",
                             "W.", "\xE1\xBA\xA4u \xE1\xBB\x96 g"}) {
        tv::Canvas c(400 * scale(), 60 * scale(), kWhite);
        const tv::PixRect box = DrawBoxed(f(), c, 10, 12, text);
        const tv::PixRect ink = Ink(c);
        ASSERT_FALSE(ink.empty()) << text;
        EXPECT_TRUE(Inside(ink, box)) << testing::PrintToString(text) << ": ink " << Show(ink) << ", box " << Show(box);
        const tv::TextExtents e = f().extents(text);
        EXPECT_EQ(e.ascent, f().ascent()) << text;
        EXPECT_EQ(e.descent, f().descent()) << text;
    }
    // The tall line's ink reaches close to both edges of the font's line box
    // (the box is not merely generous).
    tv::Canvas c(400 * scale(), 60 * scale(), kWhite);
    const tv::PixRect box = DrawBoxed(f(), c, 10, 12, kTall);
    const tv::PixRect ink = Ink(c);
    EXPECT_LE(ink.y - box.y, 4 * scale()) << Show(ink) << " in " << Show(box);
    EXPECT_LE(box.y + box.h - (ink.y + ink.h), 4 * scale()) << Show(ink) << " in " << Show(box);
}

TEST_P(Font, SampleLineBoxHoldsTheTallLineDrawnCentredInIt) {
    const tv::TextExtents sample = f().extents(kSample);
    ASSERT_GT(sample.width, 300 * scale());
    const tv::TextExtents tall = f().extents(kTall);
    tv::Canvas c(sample.width + 40, sample.ascent + sample.descent + 40, kWhite);
    const tv::PixRect client{20, 20, sample.width, sample.ascent + sample.descent};
    const int left = client.x + (client.w - tall.width) / 2;
    const int top = client.y + (client.h - (tall.ascent + tall.descent)) / 2;
    f().draw(c, left, top + tall.ascent - f().ascent(), kTall, kBlack, c.bounds());
    const tv::PixRect ink = Ink(c);
    ASSERT_FALSE(ink.empty());
    EXPECT_TRUE(Inside(ink, client)) << "ink " << Show(ink) << ", client " << Show(client);
}

TEST_P(Font, XHasDarkPixelsAboveTheBaselineAndTakesTheColour) {
    tv::Canvas c(40 * scale(), 30 * scale(), kWhite);
    const uint32_t red = tv::Argb(200, 0, 0);
    f().draw(c, 3, 2, "X", red, c.bounds());
    int dark = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const uint32_t p = c.at(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (p == kWhite) continue;
            EXPECT_EQ(g, b) << "not a shade of the text colour at " << x << "," << y;
            EXPECT_GE(r, 200);
            EXPECT_LT(y, 2 + f().ascent()) << "ink below the baseline";
            EXPECT_GE(y, 2);
            if (g < 100) ++dark;
        }
    EXPECT_GE(dark, 8);
}

TEST_P(Font, DrawingIsClipped) {
    tv::Canvas full(60 * scale(), 30 * scale(), kWhite);
    f().draw(full, 5, 5, "XXXX", kBlack, full.bounds());
    const tv::PixRect ink = Ink(full);
    ASSERT_FALSE(ink.empty());
    // Clip away the left and bottom halves of the ink.
    const tv::PixRect clip{ink.x + ink.w / 2, ink.y, ink.w, ink.h / 2};
    tv::Canvas clipped(full.width(), full.height(), kWhite);
    f().draw(clipped, 5, 5, "XXXX", kBlack, clip);
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            if (clip.contains(x, y))
                EXPECT_EQ(clipped.at(x, y), full.at(x, y)) << x << "," << y;
            else
                EXPECT_EQ(clipped.at(x, y), kWhite) << x << "," << y;
        }
    EXPECT_FALSE(Ink(clipped).empty());
}

// Canvas pixels keep straight alpha; text over translucent pixels comes out
// as over opaque ones, and translucent pixels the text does not touch keep
// their colour exactly.
TEST_P(Font, TranslucentPixelsKeepTheirColour) {
    const uint32_t glass = tv::Argb(40, 160, 220, 128);
    tv::Canvas c(60 * scale(), 30 * scale(), glass);
    f().draw(c, 5, 5, "Wg", kBlack, c.bounds());
    const tv::PixRect ink = Ink(c);
    ASSERT_FALSE(ink.empty());
    int dark = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const uint32_t p = c.at(x, y);
            if (p == glass) continue;
            EXPECT_GE(p >> 24, 128u) << x << "," << y;
            if ((p >> 24) > 240 && (p & 0xFF) < 40) ++dark;
        }
    EXPECT_GT(dark, 4);
    EXPECT_EQ(c.at(0, 0), glass);
    EXPECT_EQ(c.at(c.width() - 1, c.height() - 1), glass);
}

TEST_P(Font, DrawingAtOrPastTheCanvasEdgesIsSafe) {
    tv::Canvas c(8, 8, kWhite);
    for (int x : {-1000000, -1000, -5, 0, 5, 7, 1000, 1000000})
        for (int y : {-1000000, -1000, -5, 0, 5, 1000, 1000000})
            f().draw(c, x, y, "W\xC3\xA9j", kBlack, {-50, -50, 200, 200});
    tv::Canvas empty;
    f().draw(empty, 0, 0, "X", kBlack, {0, 0, 10, 10});
    tv::Canvas odd(3, 1, kWhite);
    f().draw(odd, -2, -5, "W", kBlack, odd.bounds());
    SUCCEED();
}

TEST_P(Font, AnyByteSequenceMeasuresAndDrawsOnOneLine) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    all += "\xF0\x9F\x8D";  // cut-off sequence at the end
    // Line and paragraph separators in valid UTF-8 stay on the line.
    all += "\xE2\x80\xA8\xE2\x80\xA9\xC2\x85";
    tv::Canvas c(6000 * scale(), 40 * scale(), kWhite);
    const tv::PixRect box = DrawBoxed(f(), c, 0, 5, all);
    EXPECT_GT(f().measure(all), 256 * 2);
    const tv::PixRect ink = Ink(c);
    EXPECT_FALSE(ink.empty());
    EXPECT_TRUE(Inside(ink, box)) << Show(ink) << " in " << Show(box);
    EXPECT_LE(box.h, f().height() * 2) << "laid out on more than one line";
}

INSTANTIATE_TEST_SUITE_P(Fonts, Font, testing::ValuesIn(kFonts),
                         [](const testing::TestParamInfo<FontCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- other scripts

struct ScriptCase {
    const char* label;
    const char* text;
    bool rightToLeft;
    const char* family;  // part of the name of the font the line must come from
};

const ScriptCase kScripts[] = {
    {"Japanese", "\xE4\xB8\x83\xE8\xBB\xA2\xE3\x81\xB3\xE5\x85\xAB\xE8\xB5\xB7\xE3\x81\x8D", false,
     "CJK"},                                                                                    // 七転び八起き
    {"Emoji", "\xF0\x9F\x8D\xAA\xF0\x9F\xA5\xA0\xE2\x9C\xA8", false, "Emoji"},                  // 🍪🥠✨
    {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", true, ""},  // שלום עולם
    {"Arabic",
     "\xD8\xA7\xD9\x84\xD8\xB5\xD8\xA8\xD8\xB1 \xD9\x85\xD9\x81\xD8\xAA\xD8\xA7\xD8\xAD "
     "\xD8\xA7\xD9\x84\xD9\x81\xD8\xB1\xD8\xAC",
     true, ""},  // الصبر مفتاح الفرج
    {"Devanagari",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
     "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE",
     false, ""},  // नमस्ते दुनिया
    {"CombiningMarks", "Cafe\xCC\x81 na\xCC\x88ive\xCC\x82 Z\xCC\x8C", false, ""},  // decomposed é ï ê Ž
};

void PrintTo(const ScriptCase& s, std::ostream* os) { *os << s.label; }

class Script : public testing::TestWithParam<ScriptCase> {
protected:
    void SetUp() override {
        std::string error;
        font_ = tv::look::SystemFont(&error);
        ASSERT_NE(font_, nullptr) << error;
    }
    const tv::Font& f() const { return *font_; }

private:
    const tv::Font* font_ = nullptr;
};

TEST_P(Script, EveryCharacterHasAGlyphInTheRightOrderInsideTheBox) {
    const ScriptCase& s = GetParam();
    const tv::TextShape shape = f().shape(s.text);
    EXPECT_EQ(shape.unknownGlyphs, 0) << "missing glyphs; tools/install-deps.sh installs the Noto fonts";
    ASSERT_FALSE(shape.runs.empty());
    bool fromFamily = false;
    for (const tv::TextRun& run : shape.runs) {
        if (run.family.find(s.family) != std::string::npos) fromFamily = true;
        EXPECT_EQ(run.level % 2, s.rightToLeft ? 1 : 0) << run.family;
    }
    EXPECT_TRUE(fromFamily) << "no run from a font named like \"" << s.family << "\"";
    // Reading order: each character's cell lies further along than the one
    // before it, leftwards in right-to-left scripts.
    ASSERT_GE(shape.charX.size(), 3u);
    for (size_t i = 1; i < shape.charX.size(); ++i) {
        if (s.rightToLeft) {
            EXPECT_LE(shape.charX[i], shape.charX[i - 1]) << "character " << i;
        } else {
            EXPECT_GE(shape.charX[i], shape.charX[i - 1]) << "character " << i;
        }
    }
    if (s.rightToLeft) {
        EXPECT_GT(shape.charX.front(), shape.charX.back() + f().averageCharWidth() * 3);
    }

    tv::Canvas c(f().measure(s.text) + 40, 60, kWhite);
    const tv::PixRect box = DrawBoxed(f(), c, 20, 10, s.text);
    const tv::PixRect ink = Ink(c);
    ASSERT_FALSE(ink.empty());
    EXPECT_TRUE(Inside(ink, box)) << "ink " << Show(ink) << ", box " << Show(box);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Script, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.label); });

std::set<uint32_t> Glyphs(const tv::Font& f, const std::string& text) {
    std::set<uint32_t> out;
    for (const tv::TextRun& run : f.shape(text).runs) out.insert(run.glyphs.begin(), run.glyphs.end());
    return out;
}

// Arabic letters take their joining forms: in صبر (sad, beh, reh: initial,
// medial, final) none is the glyph the letter has standing alone.
TEST(ScriptShaping, ArabicLettersJoin) {
    std::string error;
    const tv::Font* f = tv::look::SystemFont(&error);
    ASSERT_NE(f, nullptr) << error;
    const std::set<uint32_t> word = Glyphs(*f, "\xD8\xB5\xD8\xA8\xD8\xB1");
    EXPECT_EQ(word.size(), 3u);
    for (const char* letter : {"\xD8\xB5", "\xD8\xA8", "\xD8\xB1"})
        for (uint32_t g : Glyphs(*f, letter)) EXPECT_EQ(word.count(g), 0u) << "isolated form in the word";
}

// A base letter with a combining mark takes the room of the letter alone:
// the mark sits on it, not beside it.
TEST(ScriptShaping, CombiningMarksSitOnTheirLetter) {
    std::string error;
    const tv::Font* f = tv::look::SystemFont(&error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(f->advance("Cafe\xCC\x81"), f->advance("Caf\xC3\xA9"));
    EXPECT_EQ(f->advance("Cafe\xCC\x81"), f->advance("Cafe"));
    EXPECT_EQ(f->shape("Cafe\xCC\x81").charX.size(), 5u);
}

// Colour emoji keep their colours, whatever the text colour.
TEST(ScriptShaping, EmojiAreDrawnInColour) {
    std::string error;
    const tv::Font* f = tv::look::SystemFont(&error);
    ASSERT_NE(f, nullptr) << error;
    tv::Canvas c(80, 40, kWhite);
    DrawBoxed(*f, c, 5, 5, "\xF0\x9F\x8D\xAA");  // 🍪
    int coloured = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const uint32_t p = c.at(x, y);
            const int r = (p >> 16) & 255, b = p & 255;
            if (std::abs(r - b) > 60) ++coloured;
        }
    EXPECT_GT(coloured, 20);
}

// ---------------------------------------------------------------- making and choosing the font

TEST(FontCreate, RefusesWhatNoInstalledFontIs) {
    struct Bad {
        const char* description;
        const char* says;
    } const cases[] = {
        {"No Such Family Anywhere 10", "No Such Family Anywhere"},
        {"DejaVu Sans 0.2", "size"},
        {"DejaVu Sans 500", "size"},
        {"DejaVu Sans 9000px", "size"},
    };
    for (const Bad& b : cases) {
        std::string error;
        EXPECT_EQ(tv::Font::Create(b.description, 96, &error), nullptr) << b.description;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.description << ": " << error;
    }
    // Generic names, lists and sizes in pixels are fine.
    for (const char* good : {"monospace 12", "Serif", "No Such Family, DejaVu Sans 9", "DejaVu Sans 20px", ""}) {
        std::string error;
        EXPECT_NE(tv::Font::Create(good, 96, &error), nullptr) << good << ": " << error;
    }
}

TEST(FontCreate, SizeFollowsTheResolution) {
    std::string error;
    auto at96 = tv::Font::Create("DejaVu Sans", 96, &error);
    auto at192 = tv::Font::Create("DejaVu Sans", 192, &error);
    auto px = tv::Font::Create("DejaVu Sans 20px", 96, &error);
    auto pt = tv::Font::Create("DejaVu Sans 15", 96, &error);
    ASSERT_TRUE(at96 && at192 && px && pt) << error;
    EXPECT_NEAR(at192->advance(kSample), 2 * at96->advance(kSample), 8);
    EXPECT_NEAR(at192->height(), 2 * at96->height(), 2);
    EXPECT_EQ(at96->name(), "DejaVu Sans 10");
    EXPECT_EQ(px->advance(kSample), pt->advance(kSample));  // 20 px are 15 points at 96 dpi
}

// Each check below runs in a fresh process, since fontconfig reads its
// configuration and the process-wide font is made once.
class FontChoice : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    TempDir dir;

    // A fontconfig configuration that makes `family` the default sans-serif.
    std::string configPreferring(const std::string& family) {
        const std::string path = dir.Path(family + ".conf");
        std::ofstream(path) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                               "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                               "<match target=\"pattern\"><test name=\"family\"><string>sans-serif</string></test>\n"
                               "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>"
                            << family << "</string></edit></match></fontconfig>\n";
        return path;
    }
};

TEST_F(FontChoice, EnvironmentVariableSelectsTheFont) {
    EXPECT_EXIT(
        {
            setenv("TIRVASOL_FONT", "DejaVu Sans Mono 10", 1);
            std::string error;
            tv::Font* f = tv::look::SystemFont(&error);
            const bool mono = f && f->advance("i") == f->advance("W") && f->averageCharWidth() == f->advance("m") &&
                              f->name() == "DejaVu Sans Mono 10";
            std::exit(mono ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// An override that cannot be made (no such family, a size out of range)
// gives way to the default font, and the notice says which was refused.
TEST_F(FontChoice, OverrideThatCannotBeMadeGivesWayToTheDefault) {
    for (const char* bad : {"Tv Missing Font 10", "DejaVu Sans 500"}) {
        EXPECT_EXIT(
            {
                unsetenv("TIRVASOL_FONT");
                std::string error;
                const tv::Font* plain = tv::look::SystemFont(120, &error);
                const std::string wanted = plain ? plain->name() : "";
                setenv("TIRVASOL_FONT", bad, 1);
                tv::Font* f = tv::look::SystemFont(96, &error);
                const std::string notice = tv::look::TakeFontNotice();
                std::fprintf(stderr, "%s|%s|%s\n", f ? f->name().c_str() : error.c_str(), wanted.c_str(),
                             notice.c_str());
                std::exit(f && f->name() == wanted && tv::look::TakeFontNotice().empty() ? 7 : 1);
            },
            testing::ExitedWithCode(7), std::string(bad) + ".*TIRVASOL_FONT")
            << bad;
    }
}

// A font too large for the room given is made smaller until a line of
// look::FontFit::kColumns letters and its line box fit; a font that fits is
// the one asked for, and nothing is said.
TEST_F(FontChoice, FontTooLargeForTheScreenIsMadeToFit) {
    struct Case {
        const char* font;
        int dpi;
        tv::look::FontFit fit;
        bool shrinks;
    } const cases[] = {
        {"Sans 200", 96, {1022, 766}, true}, {"Sans 200", 960, {1022, 766}, true},
        {"Sans 10", 960, {1022, 766}, true}, {"DejaVu Sans 40px", 96, {4000, 30}, true},  // too tall alone
        {"Sans 10", 96, {1022, 766}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("TIRVASOL_FONT", c.font, 1);
                std::string error;
                tv::Font* f = tv::look::SystemFont(c.dpi, c.fit, &error);
                if (!f) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    std::exit(1);
                }
                const std::string notice = tv::look::TakeFontNotice();
                const int line = f->measure(std::string(tv::look::FontFit::kColumns, 'x'));
                std::fprintf(stderr, "%s: line %d, height %d; %s\n", f->name().c_str(), line, f->height(),
                             notice.c_str());
                const bool fits = line <= c.fit.width && f->height() <= c.fit.height && f->height() >= 8;
                // Close to the room, not far below it.
                const bool near = line * 10 >= c.fit.width * 6 || f->height() * 10 >= c.fit.height * 6;
                const bool said = notice.find("too large") != std::string::npos;
                std::exit(fits && said == c.shrinks && (!c.shrinks || near) ? 7 : 1);
            },
            testing::ExitedWithCode(7), "")
            << c.font << " at " << c.dpi << " dpi";
    }
}

// A configuration that fontconfig cannot read as a file (a device, a FIFO,
// a folder, a huge file) is refused before fontconfig reads it: it would
// block or allocate without end.
TEST_F(FontChoice, ConfigurationThatIsNotAFileIsRefused) {
    const std::string fifo = dir.Path("fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.Path("huge.conf");
    std::filesystem::resize_file((std::ofstream(huge), huge), 64u << 20);
    for (const std::string& config : {std::string("/dev/zero"), fifo, dir.Path(""), huge}) {
        EXPECT_EXIT(
            {
                alarm(30);  // a hang ends the check instead of the run
                setenv("FONTCONFIG_FILE", config.c_str(), 1);
                unsetenv("TIRVASOL_FONT");
                tv::Font::Prepare();
                std::string error;
                tv::Font* f = tv::look::SystemFont(&error);
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(f == nullptr ? 7 : 1);
            },
            testing::ExitedWithCode(7), "No font is installed.*FONTCONFIG_FILE")
            << config;
    }
}

// Fontconfig's default sans-serif is the system font: with each font of the
// table as the default, the line box holds its descenders and accents.
class FontconfigDefault : public FontChoice, public testing::WithParamInterface<const char*> {};

TEST_P(FontconfigDefault, IsTheSystemFontAndItsLineBoxHoldsTheTallLine) {
    const std::string family = GetParam();
    const std::string config = configPreferring(family);
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            unsetenv("TIRVASOL_FONT");
            std::string error;
            tv::Font* f = tv::look::SystemFont(&error);
            if (!f) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(1);
            }
            tv::Canvas c(300, 60, kWhite);
            const tv::PixRect box = DrawBoxed(*f, c, 10, 10, kTall);
            const bool ok = f->name() == family + " 10" && Inside(Ink(c), box) && box.h == f->height();
            std::fprintf(stderr, "%s: ink %s, box %s\n", f->name().c_str(), Show(Ink(c)).c_str(), Show(box).c_str());
            std::exit(ok ? 7 : 1);
        },
        testing::ExitedWithCode(7), family + " 10");
}

INSTANTIATE_TEST_SUITE_P(Table, FontconfigDefault,
                         testing::Values("DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

TEST_F(FontChoice, NoFontInstalledIsAClearError) {
    const std::string config = dir.Path("empty.conf");
    std::filesystem::create_directory(dir.Path("nofonts"));
    std::ofstream(config) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig><dir>"
                          << dir.Path("nofonts") << "</dir><cachedir>" << dir.Path("cache")
                          << "</cachedir></fontconfig>\n";
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            unsetenv("TIRVASOL_FONT");
            std::string error;
            tv::Font* f = tv::look::SystemFont(&error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(f == nullptr ? 7 : 1);
        },
        testing::ExitedWithCode(7), "No font is installed");
}

}  // namespace

namespace {

// Resident kilobytes of the font files mapped into this process.
long FontFilesResidentKb() {
    std::ifstream smaps("/proc/self/smaps");
    long total = 0;
    bool font = false;
    for (std::string line; std::getline(smaps, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.find(' ') < colon) {
            // A mapping's first line: "start-end perms offset dev inode path".
            font = false;
            for (const char* end : {".ttf", ".otf", ".ttc"})
                if (line.size() > std::strlen(end) &&
                    line.compare(line.size() - std::strlen(end), std::string::npos, end) == 0)
                    font = true;
        } else if (font && line.rfind("Rss:", 0) == 0) {
            total += std::stol(line.substr(4));
        }
    }
    return total;
}

}  // namespace

// Drawing many different ideographs reads pages all over the CJK font file;
// they are let go as the run goes on, so that the resident size of the font
// files levels off instead of growing towards the files' size.
// 1600 lines of random ideographs drawn one after the other: the least the
// font files are resident over the last 200 lines, and the most over all
// (read every 50 lines before those).
std::pair<long, long> FontPagesLeastAndMost() {
    std::string error;
    const tv::Font* f = tv::look::SystemFont(&error);
    if (!f) std::exit(2);
    tv::Canvas c(800, 40, kWhite);
    uint32_t seed = 21;
    long least = -1, most = 0;
    for (int n = 1; n <= 1600; ++n) {
        std::string s;
        for (int i = 0; i < 24; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t cp = 0x4E00 + (seed >> 8) % 0x5000;  // CJK ideographs
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
        f->draw(c, 0, 0, s, kBlack, c.bounds());
        if (n % 50 != 0 && n <= 1400) continue;  // smaps is slow to read
        const long now = FontFilesResidentKb();
        most = std::max(most, now);
        if (n > 1400) least = least < 0 ? now : std::min(least, now);
    }
    return {least, most};
}

// Random ideographs read pages all over the CJK font file (20 MB): within a
// hundred lines most of it is resident. Those pages are let go as the run
// goes on, so that the resident size keeps coming back down instead of
// staying at the files' size.
TEST(FontPages, AreLetGoOverALongRunOfManyCharacters) {
    EXPECT_EXIT(
        {
            const auto kb = FontPagesLeastAndMost();
            std::fprintf(stderr, "font files resident: at least %ld kB late, at most %ld kB\n", kb.first, kb.second);
            std::exit(kb.second > 4096 && kb.first < 2048 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "font files resident");
}
