// The refresh interval between the record (milliseconds) and the dialog's text.
#include <gtest/gtest.h>

#include <string>

#include "settings/dialog.h"

namespace {

// Leading spaces and tabs are skipped, at most one sign is taken, and digits are read up to the
// first other character, so "5 6" gives 5 and text without a number gives 0. Digits wrap modulo
// 2^32 into a signed value: 99999999999 - 23 * 4294967296 = 1215752191.
TEST(IntervalText, TextToNumber) {
    const struct {
        const char* text;
        LONG value;
    } cases[] = {
        {"  +15abc", 15},
        {"", 0},
        {"abc", 0},
        {"-5", -5},
        {"\t\t7", 7},
        {" \t 8x", 8},
        {"007", 7},
        {"5 6", 5},
        {"\n5", 0},  // only spaces and tabs are skipped
        {"+-5", 0},  // one sign at most
        {"- 5", 0},  // no blanks after the sign
        {"+", 0},
        {"4294967295", -1},  // wraps in 32 bits
        {"4294967296", 0},
        {"2147483648", LONG(-2147483647 - 1)},
        {"-2147483648", LONG(-2147483647 - 1)},
        {"99999999999", LONG(1215752191)},  // 99999999999 mod 2^32
    };
    for (const auto& c : cases) EXPECT_EQ(IntervalFromText(c.text), c.value) << '"' << c.text << '"';
}

// The unit flag picks the factor, 60000 when set and 1000 when not, and the product keeps its low
// 32 bits. The last row is -2^31 * 60000, a whole multiple of 2^32, hence 0.
TEST(IntervalText, NumberToMilliseconds) {
    const struct {
        LONG value;
        USHORT fMinutes;
        ULONG ms;
    } cases[] = {
        {15, 0, 15000},
        {10, 1, 600000},
        {1, 1, 60000},
        {0, 0, 0},
        {0, 1, 0},
        {-5, 0, 0xFFFFEC78u},  // -5000 as an unsigned 32-bit value
        {-1, 1, 0xFFFF15A0u},  // -60000
        {4294968, 0, 704},     // 4294968000 mod 2^32
        {71583, 1, 12704},     // 4294980000 mod 2^32
        {LONG(-2147483647 - 1), 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefreshFromInterval(c.value, c.fMinutes), c.ms) << c.value << (c.fMinutes ? " min" : " s");
}

// The division drops the remainder, so 90000 ms reads as "1" in minutes, and that text converts
// back to 60000 ms.
TEST(IntervalText, MillisecondsShownInTheUnit) {
    const struct {
        ULONG ms;
        USHORT fMinutes;
        const char* text;
    } cases[] = {
        {10000, 0, "10"},
        {90000, 1, "1"},
        {90000, 0, "90"},
        {999, 0, "0"},
        {0, 1, "0"},
        {0xFFFFFFFFu, 0, "4294967"},
        {0xFFFFFFFFu, 1, "71582"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a call that writes nothing, or leaves out the terminator,
        // fails the comparison.
        CHAR buf[16] = "garbage";
        IntervalText(c.ms, c.fMinutes, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.ms;
    }
    // Three bytes hold two digits and the terminator, so "4294967" is cut to "42".
    CHAR small[3] = "xx";
    IntervalText(4294967295u, 0, small, sizeof small);
    EXPECT_STREQ(small, "42") << "cut to the buffer, still terminated";
}

}  // namespace
