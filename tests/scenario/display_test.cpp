// What the window shows: the refresh timer, repaints, sequential reading and
// the out-of-cookies text when no cookie file can be opened.
#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

using TimedText = std::pair<uint64_t, std::string>;

// Turns the draws recorded for the client window into (time, text) pairs, so one vector comparison
// checks order, count, virtual time in milliseconds and text together. The tests call it once
// RunProgram has returned.
std::vector<TimedText> ClientTimedTexts() {
    std::vector<TimedText> out;
    for (const auto& t : tv::test::TextsDrawnIn(hwndClient)) out.emplace_back(t.time, t.text);
    return out;
}

// A null rectangle marks the whole window for repainting. The tests pass this to a script step to
// force a paint between timer ticks.
void InvalidateClient() { WinInvalidateRect(hwndClient, nullptr, FALSE); }

class Display : public ScenarioTest {};

TEST_F(Display, SequentialReadingStartsOverUntilFirstTickThenGoesLineByLineAndWraps) {
    ws.writeCookieFile({"First saying", "Second one", "Third and last"});
    // The record has to be stored before RunProgram, since the program picks up its settings when
    // it starts.
    COOKIESETTINGS stored = DefaultRecord();
    stored.fRandom = 0;
    storeRecord(stored);

    hl::Script script;
    // With a tick every 10000 ms, the first two repaints fall before the first tick and the third
    // falls between the ticks at 10000 and 20000.
    script.at(2000).call(InvalidateClient);
    script.at(5000).call(InvalidateClient);
    script.at(15000).call(InvalidateClient);
    // An empty step that only keeps the run going past the tick at 60000 and ends it before the
    // one at 70000.
    script.at(65000).call([] {});
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    // Paints before the first tick and the first tick itself show the second
    // line of the file; the repaint at 15 s draws the next saying, not the
    // one shown before; after the last saying the first one comes again,
    // without an empty window between them.
    std::vector<TimedText> expected = {
        {0, "First saying"},       {2000, "First saying"},    {5000, "First saying"},  {10000, "First saying"},
        {15000, "Second one"},     {20000, "Third and last"}, {30000, "First saying"}, {40000, "Second one"},
        {50000, "Third and last"}, {60000, "First saying"},
    };
    // An exact match, so a missing or extra paint fails too. The repaint at 15000 uses up "Second
    // one", which is why the tick at 20000 already shows "Third and last" and the one at 30000
    // wraps.
    EXPECT_EQ(ClientTimedTexts(), expected);
}

struct IntervalCase {
    const char* name;
    bool stored;  // false: no profile, the default interval
    // Milliseconds whatever fMinutes says: the two-minute row stores 120000 with fMinutes 1 and
    // first ticks at 120000.
    ULONG ulRefresh;
    USHORT fMinutes;
    // Must lie after the last expected tick and before the following one, as 35000 does between
    // 30000 and 40000.
    uint64_t horizon;
    std::vector<uint64_t> ticks;
};

class Interval : public ScenarioTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(Interval, TicksComeEveryRefreshIntervalOfVirtualTime) {
    const IntervalCase& c = GetParam();
    ws.writeCookieFile({"A saying"});
    if (c.stored) {
        COOKIESETTINGS stored = DefaultRecord();
        stored.ulRefresh = c.ulRefresh;
        stored.fMinutes = c.fMinutes;
        storeRecord(stored);
    }
    hl::Script script;
    script.at(c.horizon).call([] {});
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    std::vector<uint64_t> ticks;
    // Drops the paints at time 0. No repaint is scripted here, so the draws left are the timer's.
    for (const auto& [time, text] : ClientTimedTexts())
        if (time > 0) ticks.push_back(time);
    EXPECT_EQ(ticks, c.ticks);
    if (c.stored) {
        // The one-second floor applies to the timer, not to the record: a stored 0 ticks every
        // 1000 ms, yet setCurrent.ulRefresh still reads 0.
        EXPECT_EQ(ULONG(setCurrent.ulRefresh), c.ulRefresh) << "the record keeps the stored interval";
    }
}

INSTANTIATE_TEST_SUITE_P(Refresh, Interval,
                         ::testing::Values(IntervalCase{"Default", false, 0, 0, 35000, {10000, 20000, 30000}},
                                           IntervalCase{
                                               "TwoMinutes", true, 2 * 60000, 1, 370000, {120000, 240000, 360000}},
                                           IntervalCase{"OneAndAHalfSeconds", true, 1500, 0, 5000, {1500, 3000, 4500}},
                                           // Below a second the saying still changes once a second at most.
                                           IntervalCase{"Zero", true, 0, 0, 3500, {1000, 2000, 3000}},
                                           IntervalCase{"OneMillisecond", true, 1, 0, 3500, {1000, 2000, 3000}},
                                           IntervalCase{"JustUnderASecond", true, 999, 1, 3500, {1000, 2000, 3000}},
                                           IntervalCase{"OneSecond", true, 1000, 0, 3500, {1000, 2000, 3000}}),
                         CaseName());

struct OutOfCookiesCase {
    const char* name;
    USHORT fReverse;
    // Compared in full, including the blank, which trails in the reversed case and leads in the
    // normal one.
    const char* text;
};

class MissingCookieFile : public ScenarioTest, public ::testing::WithParamInterface<OutOfCookiesCase> {};

TEST_P(MissingCookieFile, OneErrorBoxThenOutOfCookiesAtEveryRefreshAndRepaint) {
    COOKIESETTINGS stored = DefaultRecord();
    stored.fReverse = GetParam().fReverse;
    storeRecord(stored);

    hl::Script script;
    // The error box comes up while the window is being created, so its answer is due at time 0. No
    // cookie file is written in this test, which makes the open fail.
    script.at(0).answer(MBID_OK);
    script.at(15000).call(InvalidateClient);
    script.at(25000).call([] {});
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    const auto& boxes = hl::MessageBoxes();
    // Stops the test here if there is no box, because the lines below index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sorry, Error opening Cookie file.");
    EXPECT_EQ(boxes[0].title, "Tirvasol");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].owner, HWND_DESKTOP);
    EXPECT_FALSE(boxes[0].answeredByDefault);

    std::vector<uint64_t> times;
    for (const auto& [time, text] : ClientTimedTexts()) {
        EXPECT_EQ(text, GetParam().text) << "at " << time;
        times.push_back(time);
    }
    // Ticks at 10000 and 20000 and the repaint at 15000 must each have drawn. Paints at other
    // times are allowed, but the loop above holds them to the same text.
    for (uint64_t t : {10000, 15000, 20000})
        EXPECT_NE(std::find(times.begin(), times.end(), t), times.end()) << "nothing drawn at " << t;
}

INSTANTIATE_TEST_SUITE_P(Storage, MissingCookieFile,
                         ::testing::Values(OutOfCookiesCase{"Reversed", 1,
                                                            "Me so soree, out of cookies at this time. "},
                                           OutOfCookiesCase{"Normal", 0, " Me so soree, out of cookies at this time."}),
                         CaseName());

}  // namespace
}  // namespace scenario
