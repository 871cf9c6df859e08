// Taking one saying out of the bytes of a read, as one show does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cookie/cookie.h"

using namespace std::string_literals;

namespace {

struct Extracted {
    char lineEnd;      // byte 0, never drawn
    std::string text;  // from byte 1 up to the NUL
    ULONG advance;
};

// Extracts from a heap copy of exactly the delivered bytes, so that ASan
// reports any look past them; `extra` bytes follow in the buffer but are not
// counted as delivered.
Extracted Extract(const std::string& delivered, USHORT fReverse, const std::string& extra = "") {
    std::vector<BYTE> buf(delivered.begin(), delivered.end());
    buf.insert(buf.end(), extra.begin(), extra.end());
    CHAR out[82];
    std::memset(out, 'Z', sizeof out);
    ULONG adv = ExtractCookie(buf.data(), USHORT(delivered.size()), fReverse, out);
    const char* nul = static_cast<const char*>(std::memchr(out + 1, '\0', sizeof out - 1));
    EXPECT_NE(nul, nullptr) << "no NUL within the 82 bytes";
    if (nul == nullptr) return {out[0], "", adv};
    return {out[0], std::string(static_cast<const char*>(out + 1), nul), adv};
}

constexpr ULONG kWrap = COOKIE_ADVANCE_WRAP;

TEST(Extract, WorkedExamples) {
    struct Case {
        const char* what;
        std::string bytes;
        USHORT fReverse;
        char lineEnd;
        std::string text;
        ULONG advance;
    };
    const Case cases[] = {
        // The 12-byte file read from 0, 7 and 10.
        {"from 0", "AAA\r\nBB\r\nC\r\n", 0, '\n', "BB", 7},
        {"from 7", "\r\nC\r\n", 0, '\n', "C", 3},
        {"from 10", "\r\n", 0, '\0', "", kWrap},
        // A reversed file read from 0 and 10; byte 0 is then the CR.
        {"reversed from 0", "HEAD\r\nolleH\r\n!dlroW\r\n", 1, '\r', "Hello", 11},
        {"reversed from 11", "\r\n!dlroW\r\n", 1, '\r', "World!", 8},
        {"reversed from 19", "\r\n", 1, '\0', "", kWrap},
        // A random position inside a line selects the next line.
        {"inside the first line", "AA\r\nBB\r\nC\r\n", 0, '\n', "BB", 6},
        {"on an LF", "\nBB\r\n", 0, '\n', "BB", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extracted e = Extract(c.bytes, c.fReverse);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.advance, c.advance);
        if (c.lineEnd != '\0') {
            EXPECT_EQ(e.lineEnd, c.lineEnd);
        }
    }
}

TEST(Extract, OutOfCookiesTexts) {
    Extracted normal = Extract("\n Me so soree, out of cookies at this time. \n", 0);
    EXPECT_EQ(normal.text, " Me so soree, out of cookies at this time.");
    EXPECT_EQ(normal.advance, 43u);
    Extracted reversed = Extract("\n .emit siht ta seikooc fo tuo ,eeros os eM \n", 1);
    EXPECT_EQ(reversed.text, "Me so soree, out of cookies at this time. ");
    EXPECT_EQ(reversed.lineEnd, ' ');
    EXPECT_EQ(reversed.advance, 43u);
}

TEST(Extract, OddInputGivesShortTerminatedText) {
    const std::string s80(80, 'a');
    const std::string r80 = std::string(40, 'x') + std::string(40, 'y');
    struct Case {
        const char* what;
        std::string bytes;
        USHORT fReverse;
        std::string text;
        ULONG advance;
    };
    const Case cases[] = {
        {"no bytes", "", 0, "", kWrap},
        {"no line break", std::string(512, 'x'), 0, "", kWrap},
        {"one line break only", "HEAD\r\nno end", 0, "", kWrap},
        {"last saying without CR LF", "\r\nlast", 1, "", kWrap},
        {"empty saying", "H\r\n\r\nB\r\n", 0, "", 3},
        {"empty saying reversed", "H\r\n\r\nB\r\n", 1, "", 3},
        // A line end without CR: the next show starts at the second LF,
        // so sequential reading moves on.
        {"LF LF", "HEAD\r\n\nNEXT\r\n", 0, "", 6},
        {"LF LF reversed", "\n\n", 1, "", 1},
        {"NUL inside", "H\r\nab\0cd\r\n"s, 0, "ab", 8},
        {"NUL inside reversed", "H\r\ndc\0ba\r\n"s, 1, "ab", 8},
        {"exactly 80", "H\r\n" + s80 + "\r\n", 0, s80, 83},
        {"81 cut to 80", "H\r\n" + s80 + "b\r\n", 0, s80, 84},
        {"200 reversed cut to the first 80 shown", "H\r\n" + std::string(120, 'q') + r80 + "\r\n", 1,
         std::string(40, 'y') + std::string(40, 'x'), 203},
        {"bare LF closing a line drops its last character", "H\r\nabc\n", 0, "ab", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extracted e = Extract(c.bytes, c.fReverse);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.advance, c.advance);
    }
}

TEST(Extract, LooksOnlyAtTheBytesDelivered) {
    // Line feeds after the delivered count belong to an earlier read.
    EXPECT_EQ(Extract("H\r\nAB", 0, "\r\nstale\r\n").advance, kWrap);
    EXPECT_EQ(Extract("H\r\nAB", 0, "\r\nstale\r\n").text, "");
    EXPECT_EQ(Extract("", 1, "\n\nX\r\n").advance, kWrap);
    Extracted e = Extract("x\nAB\r\n", 0, "more\r\n");
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(e.advance, 4u);
}

}  // namespace
