// The pseudo-random generator and the choice of a position from it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cookie/cookie.h"

namespace {

TEST(Random, GeneratorSequenceAfterSeedOne) {
    SeedRandom(1);
    EXPECT_EQ(NextRandom(), 41);
    EXPECT_EQ(NextRandom(), 18467);
    EXPECT_EQ(NextRandom(), 6334);
    EXPECT_EQ(NextRandom(), 26500);
    // The seed replaces the whole state: the sequence starts over.
    SeedRandom(1);
    EXPECT_EQ(NextRandom(), 41);
}

TEST(Random, RandomPosDrawsExactlyOneValue) {
    SeedRandom(1);
    EXPECT_EQ(RandomPos(0, 32767), 41u);  // n = 32768: r = 41 gives 41
    EXPECT_EQ(RandomPos(7, 7), 7u);
    EXPECT_EQ(NextRandom(), 6334);
}

// Counts of each result over the 32768 generator values.
std::map<ULONG, int> Histogram(ULONG low, ULONG high) {
    std::map<ULONG, int> counts;
    for (int r = 0; r <= 32767; ++r) ++counts[ScaleRandom(low, high, USHORT(r))];
    return counts;
}

TEST(Random, ThirteenPositionsShareTheCycleEvenly) {
    auto counts = Histogram(0, 12);
    ASSERT_EQ(counts.size(), 13u);
    for (auto [pos, count] : counts) {
        SCOPED_TRACE(pos);
        EXPECT_LE(pos, 12u);
        EXPECT_TRUE(count == 2520 || count == 2521) << count;
    }
}

TEST(Random, TwoPositionsSplitTheCycleInHalves) {
    auto counts = Histogram(0, 1);
    EXPECT_EQ(counts, (std::map<ULONG, int>{{0, 16384}, {1, 16384}}));
}

TEST(Random, LowEqualHighAlwaysGivesLow) {
    for (ULONG v : {0u, 7u, 0xFFFFFFFFu}) {
        auto counts = Histogram(v, v);
        EXPECT_EQ(counts, (std::map<ULONG, int>{{v, 32768}}));
    }
}

TEST(Random, WideRangesGiveSpreadDistinctValuesWithBothEnds) {
    struct Case {
        ULONG low, high;
    };
    // The last range is the one a file of 4 GiB or more gives.
    for (Case c : {Case{0, 99999}, Case{1000, 1000 + 99999}, Case{0, 0xFFFFFFFEu}, Case{0, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.high);
        std::set<ULONG> seen;
        for (int r = 0; r <= 32767; ++r) seen.insert(ScaleRandom(c.low, c.high, USHORT(r)));
        EXPECT_EQ(seen.size(), 32768u);
        EXPECT_EQ(*seen.begin(), c.low);
        EXPECT_EQ(*seen.rbegin(), c.high);
        // About (n / 32767) apart: the median is near the middle of the range.
        auto mid = std::next(seen.begin(), 16384);
        double middle = c.low + (double(c.high) - c.low) / 2;
        EXPECT_NEAR(double(*mid), middle, (double(c.high) - c.low) / 1000);
    }
}

TEST(Random, EndsOfTheGeneratorGiveEndsOfTheRange) {
    struct Case {
        ULONG low, high;
    };
    for (Case c : {Case{0, 12}, Case{5, 6}, Case{0, 32767}, Case{0, 32768}, Case{100, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.high);
        EXPECT_EQ(ScaleRandom(c.low, c.high, 0), c.low);
        EXPECT_EQ(ScaleRandom(c.low, c.high, 32767), c.high);
    }
}

}  // namespace
