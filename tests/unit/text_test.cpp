// Decoding of drawing bytes: valid UTF-8 as UTF-8, every other byte as CP437.
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/font.h"
#include "tests/support/cases.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u32string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, Decodes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(tv::DecodeText(c.bytes), c.expected);
}

const DecodeCase kCases[] = {
    {"Ascii", "Hi there!", U"Hi there!"},
    {"Empty", "", U""},
    {"TwoByte", "\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
    {"ThreeByte", "\xE2\x82\xAC", U"\u20AC"},
    {"FourByte", "\xF0\x9F\x8D\xAA", U"\U0001F36A"},
    {"LargestScalar", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    // Overlong forms: each byte alone, as CP437 (0xC0 is └, 0xAF is ») ...
    {"OverlongTwoByte", "\xC0\xAF", U"\u2514\u00BB"},
    {"OverlongThreeByte", "\xE0\x80\xAF", U"\u03B1\u00C7\u00BB"},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", U"\u2261\u00C5\u2510\u2510"},
    // ... and so are surrogates and values above U+10FFFF.
    {"Surrogate", "\xED\xA0\x80", U"\u03C6\u00E1\u00C7"},
    {"AboveMax", "\xF4\x90\x80\x80", U"\u2320\u00C9\u00C7\u00C7"},
    {"LoneContinuation", "a\x80z", U"a\u00C7z"},
    {"TruncatedAtEnd", "x\xE2\x82", U"x\u0393\u00E9"},
    {"LeadFollowedByAscii",
     "\xC3"
     "A",
     U"\u251CA"},
    {"ByteFF", "\xFF", U"\u00A0"},
    {"ByteFE", "\xFE", U"\u25A0"},
    // Control bytes are the CP437 display glyphs; NUL is a blank cell.
    {"Nul", std::string("a\0b", 3), U"a b"},
    {"Controls", "\x01\x02\x03\x09\x0A\x0D\x1F", U"\u263A\u263B\u2665\u25CB\u25D9\u266A\u25BC"},
    {"Delete", "\x7F", U"\u2302"},
    // A valid sequence right after an invalid byte still decodes.
    {"Mixed", "\x82t\xC3\xA9\xE9!", U"\u00E9t\u00E9\u0398!"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, DecodeTextTest, testing::ValuesIn(kCases), tv::test::CaseName());

TEST(DecodeText, EveryByteAloneGivesOneCharacterAndHighBytesAreDistinct) {
    std::u32string seen;
    for (int b = 0; b < 256; ++b) {
        const std::u32string out = tv::DecodeText(std::string(1, char(b)));
        ASSERT_EQ(out.size(), 1u) << "byte " << b;
        if (b >= 0x80) {
            EXPECT_EQ(seen.find(out[0]), std::u32string::npos) << "byte " << b << " repeats a character";
            seen += out[0];
        }
        EXPECT_FALSE(out[0] >= 0xD800 && out[0] <= 0xDFFF);
    }
}

}  // namespace
