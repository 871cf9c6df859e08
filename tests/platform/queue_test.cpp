// Message order, sent messages, timers on the virtual clock, idle waits,
// input turned into messages, and a clean second run.
#include "fixture.h"

using namespace tvtest;
using tv::headless::Script;

namespace {

// Only WM_TESTPOST travels through the queue successfully in these tests; the other two serve the
// nested sends. The values must differ, since the log is searched by message number.
constexpr USHORT WM_TESTPOST = 0x1001;
constexpr USHORT WM_OUTER = 0x1002;
constexpr USHORT WM_INNER = 0x1003;

class QueueTest : public HeadlessTest {};

TEST_F(QueueTest, PostedBeforePaintBeforeTimer) {
    // At 10000 the timer falls due while a message is posted and the client
    // is invalidated: the posted message comes first, then the paint, then
    // the tick.
    Script s;
    // This action and the timer started below, with its period of 10000 from time 0, meet at the
    // same virtual instant. If either number changed alone, the order checked here would prove
    // nothing.
    s.at(10000).call([this] {
        WinPostMsg(client, WM_TESTPOST, 7, 8);
        WinInvalidateRect(client, nullptr, FALSE);
    });
    Start(s);
    WinStartTimer(hab, client, 1, 10000);
    Run();
    std::vector<USHORT> after;
    // Only entries stamped 10000 count, so a paint logged at another time, such as when the window
    // was first shown, does not enter the comparison.
    for (const Logged& l : Log())
        if (l.time == 10000 && (l.msg == WM_TESTPOST || l.msg == WM_PAINT || l.msg == WM_TIMER)) after.push_back(l.msg);
    EXPECT_EQ(after, (std::vector<USHORT>{WM_TESTPOST, WM_PAINT, WM_TIMER}));
    auto posted = Messages(WM_TESTPOST);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].mp1, 7u);
    EXPECT_EQ(posted[0].mp2, 8u);
}

TEST_F(QueueTest, PostedMessagesKeepTheirOrderAndQuitEndsTheLoop) {
    Start();
    for (ULONG i = 0; i < 5; ++i) ASSERT_TRUE(WinPostMsg(client, WM_TESTPOST, i, 0));
    // The close becomes WM_QUIT when it is dispatched, not when it is posted, so whatever is
    // already queued by then is still delivered.
    WinPostMsg(client, WM_CLOSE, 0, 0);
    WinPostMsg(client, WM_TESTPOST, 99, 0);  // after WM_CLOSE: before its WM_QUIT
    Run();
    std::vector<ULONG> seen;
    for (const Logged& l : Messages(WM_TESTPOST)) seen.push_back(l.mp1);
    EXPECT_EQ(seen, (std::vector<ULONG>{0, 1, 2, 3, 4, 99}));
    EXPECT_TRUE(Messages(WM_QUIT).empty());  // WM_QUIT is never dispatched
}

TEST_F(QueueTest, AFullQueueRefusesMessagesButNeverWM_QUIT) {
    Start();
    // The counter is also the payload: after n accepted posts the payloads are 0 to n - 1, and the
    // refused one leaves the count alone. The limit in the loop stops it if no post is ever
    // refused.
    size_t accepted = 0;
    while (WinPostMsg(client, WM_TESTPOST, ULONG(accepted), 0) && accepted < 1000000) ++accepted;
    EXPECT_LT(accepted, 1000000u) << "the queue is unbounded";
    // Nothing has been taken from the queue since the refused post, so it is still full here.
    // WM_QUIT waits behind the accepted messages, which are therefore all dispatched first.
    EXPECT_TRUE(WinPostMsg(client, WM_QUIT, 0, 0));
    Run();
    auto posted = Messages(WM_TESTPOST);
    ASSERT_EQ(posted.size(), accepted);  // nothing accepted was lost, in order
    EXPECT_EQ(posted.back().mp1, ULONG(accepted - 1));
}

TEST_F(QueueTest, SentMessagesAreDeliveredAtOnceAndNest) {
    Start();
    std::vector<std::string> trace;
    // The handler is entered again while it is still answering WM_OUTER, because WinSendMsg calls
    // it for WM_INNER before returning. An empty optional means that it gives no answer of its
    // own.
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
        if (m == WM_OUTER) {
            trace.push_back("outer in");
            MRESULT r = WinSendMsg(h, WM_INNER, mp1 + 1, 0);
            trace.push_back("outer out " + std::to_string(r));
            return r * 10;
        }
        if (m == WM_INNER) {
            trace.push_back("inner " + std::to_string(mp1));
            return mp1 * 2;
        }
        return std::nullopt;
    };
    // Traced with 4: the inner message gets 4 + 1 = 5 and returns 10, and the outer one returns 10
    // * 10 = 100.
    EXPECT_EQ(WinSendMsg(client, WM_OUTER, 4, 0), 100u);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer in", "inner 5", "outer out 10"}));
    // No window has this handle. Had the handler answered, the result would be (0 + 1) * 2 * 10 =
    // 20, so 0 shows that the message was not delivered.
    EXPECT_EQ(WinSendMsg(0xDEAD, WM_OUTER, 0, 0), 0u);
    EXPECT_FALSE(WinPostMsg(0xDEAD, WM_OUTER, 0, 0));
}

TEST_F(QueueTest, DefaultProcedureClosesAndOtherwiseReturnsZero) {
    Start();
    EXPECT_EQ(WinDefWindowProc(client, WM_BUTTON1UP, 1, 2), 0u);
    EXPECT_EQ(WinDefWindowProc(client, 0x7FFF, 1, 2), 0u);
    // All three calls return 0, so the result does not tell the close apart. Its effect is seen
    // only in the queue, which is read next.
    EXPECT_EQ(WinDefWindowProc(client, WM_CLOSE, 0, 0), 0u);
    QMSG q;
    // WinGetMsg returns FALSE for WM_QUIT but still fills in the message, so q can be examined
    // afterwards.
    EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, WM_QUIT);
}

// One period as given to WinStartTimer, with the virtual times of the first two ticks in
// milliseconds. The times need 64 bits: the second tick of the longest period is at 8589934590.
struct PeriodCase {
    ULONG period;
    uint64_t first;
    uint64_t second;
};

// GoogleTest finds this function by its argument type and uses it to name the parameter in failure
// messages, instead of dumping the bytes of the struct.
void PrintTo(const PeriodCase& c, std::ostream* os) { *os << "period " << c.period; }

class TimerPeriodTest : public QueueTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(TimerPeriodTest, TicksEveryFullPeriodFromTheStart) {
    const PeriodCase c = GetParam();
    Script s;
    s.at(c.second + 1).call([] {});  // keeps the run going past the second tick
    Start(s);
    std::vector<uint64_t> times;
    CurrentHandler() = [&](HWND, USHORT m, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
        if (m == WM_TIMER) {
            // The tick carries the timer's id in mp1, the same 3 that WinStartTimer is given and
            // returns below.
            EXPECT_EQ(mp1, 3u);
            times.push_back(tv::headless::Now());
            // Closing on the second tick ends the run before a third one, so the list can be
            // compared with exactly two times.
            if (times.size() == 2) WinPostMsg(client, WM_CLOSE, 0, 0);
            return 0;
        }
        return std::nullopt;
    };
    EXPECT_EQ(WinStartTimer(hab, client, 3, c.period), 3u);
    Run();
    EXPECT_EQ(times, (std::vector<uint64_t>{c.first, c.second}));
}

INSTANTIATE_TEST_SUITE_P(Periods, TimerPeriodTest,
                         ::testing::Values(PeriodCase{10000, 10000, 20000}, PeriodCase{120000, 120000, 240000},
                                           PeriodCase{0xFFFFFFFFu, 0xFFFFFFFFull, 2 * 0xFFFFFFFFull},
                                           // Below the minimum period of 50 ms the period is 50 ms.
                                           PeriodCase{0, 50, 100}, PeriodCase{1, 50, 100}),
                         [](const ::testing::TestParamInfo<PeriodCase>& i) {
                             // GoogleTest allows only letters, digits and underscores in this
                             // suffix and needs it to be unique, so two rows with the same period
                             // would clash.
                             return "Period" + std::to_string(i.param.period);
                         });

TEST_F(QueueTest, ZeroPeriodDoesNotStarvePostedMessages) {
    Script s;
    // An empty action far beyond the last expected tick, so that the script does not run out while
    // the timer is being tested.
    s.at(1000).call([] {});
    Start(s);
    int posted = 0, ticks = 0;
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m == WM_TIMER) {
            ++ticks;
            // Each tick posts a chain of messages; all of them are handled
            // before the next tick.
            EXPECT_EQ(posted, (ticks - 1) * 3);
            WinPostMsg(h, WM_TESTPOST, 0, 0);
            // On the fifth tick the close is queued behind the first message of the chain, and it
            // ends the run before a sixth tick.
            if (ticks == 5) WinPostMsg(h, WM_CLOSE, 0, 0);
            return 0;
        }
        if (m == WM_TESTPOST) {
            // The chain stops at each multiple of three: the tick posts the first message, the
            // first two each post another, and the third posts none. The third tick therefore
            // finds 6 handled.
            if (++posted % 3 != 0) WinPostMsg(h, WM_TESTPOST, 0, 0);
            return 0;
        }
        return std::nullopt;
    };
    WinStartTimer(hab, client, 1, 0);
    Run();
    EXPECT_EQ(ticks, 5);
    // Five ticks at the minimum period of 50 ms make 250. Handling the posted messages takes no
    // virtual time, and the action at 1000 is not reached.
    EXPECT_EQ(tv::headless::Now(), 250u);
}

TEST_F(QueueTest, RestartingATimerReplacesIt) {
    Script s;
    s.at(5000).call([this] { WinStartTimer(hab, client, 1, 10000); });
    s.at(30000).call([this] { WinPostMsg(client, WM_CLOSE, 0, 0); });
    Start(s);
    WinStartTimer(hab, client, 1, 10000);
    Run();
    std::vector<uint64_t> ticks;
    for (const Logged& l : Messages(WM_TIMER)) ticks.push_back(l.time);
    // The restart at 5000 counts a full period from there, and the next tick, at 35000, would come
    // after the close. Had the first timer lived on, 10000 and 20000 would be listed too.
    EXPECT_EQ(ticks, (std::vector<uint64_t>{15000, 25000}));
}

TEST_F(QueueTest, StoppedTimerIsSilent) {
    Script s;
    s.at(25000).call([this] { WinPostMsg(client, WM_CLOSE, 0, 0); });
    Start(s);
    WinStartTimer(hab, client, 1, 10000);
    WinStartTimer(hab, client, 2, 10000);
    EXPECT_TRUE(WinStopTimer(hab, client, 1));
    // The first call removed the timer, so a second stop finds nothing and reports FALSE.
    EXPECT_FALSE(WinStopTimer(hab, client, 1));
    Run();
    auto ticks = Messages(WM_TIMER);
    // Timer 2 ticks at 10000 and 20000 before the close at 25000. With timer 1 still running there
    // would be four ticks.
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].mp1, 2u);
}

TEST_F(QueueTest, MissedTicksDoNotPileUp) {
    Script s;
    s.at(20000).call([] {});
    Start(s);
    std::vector<uint64_t> times;
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m == WM_TIMER) {
            times.push_back(tv::headless::Now());
            if (times.size() == 1) tv::headless::AdvanceClock(3500);  // a slow handler: 1000 -> 4500
            if (times.size() == 3) WinPostMsg(h, WM_CLOSE, 0, 0);
            return 0;
        }
        return std::nullopt;
    };
    WinStartTimer(hab, client, 1, 1000);
    Run();
    // The slow handler passes the deadlines at 2000, 3000 and 4000, which give a single tick at
    // 4500. The next one falls at 5000, not 5500: the schedule stays on multiples of the period
    // from the start.
    EXPECT_EQ(times, (std::vector<uint64_t>{1000, 4500, 5000}));
}

TEST_F(QueueTest, IdleWaitsEndOnlyAtTimerDeadlines) {
    Script s;
    // The signal comes half a second after the sixth tick at 60000, so it does not share an
    // instant with a deadline and its wait is counted as an event.
    s.at(60500).quitSignal();
    Start(s);
    WinStartTimer(hab, client, 1, 10000);
    Run();
    tv::headless::WaitCounts w = tv::headless::Waits();
    EXPECT_EQ(Messages(WM_TIMER).size(), 6u);
    EXPECT_EQ(w.timeouts, 6u);  // one per tick, nothing else
    EXPECT_EQ(w.events, 1u);    // the quit signal
    EXPECT_EQ(Messages(WM_CLOSE).size(), 1u);
}

TEST_F(QueueTest, PointerInputArrivesInWindowCoordinates) {
    // Client area 200 x 60 at (100, 100) on the screen.
    Script s;
    s.at(10).doubleClick(110, 120);
    s.at(20).click(150, 130, 2);
    // The last point inside the client area: 299 - 100 = 199 and 159 - 100 = 59.
    s.at(30).move(299, 159);
    Start(s);
    Run();
    std::vector<std::pair<USHORT, MPARAM>> got;
    // The range test relies on the pointer messages having consecutive numbers; it also lets
    // through any unexpected one among them, which then fails the comparison.
    for (const Logged& l : Log())
        if (l.msg >= WM_MOUSEMOVE && l.msg <= WM_BUTTON2DBLCLK) got.push_back({l.msg, l.mp1});
    // A double click is two full press and release pairs, with only the second press renamed. The
    // clicks bring no WM_MOUSEMOVE of their own.
    const std::vector<std::pair<USHORT, MPARAM>> want = {
        {WM_BUTTON1DOWN, MPFROM2SHORT(10, 20)},   {WM_BUTTON1UP, MPFROM2SHORT(10, 20)},
        {WM_BUTTON1DBLCLK, MPFROM2SHORT(10, 20)}, {WM_BUTTON1UP, MPFROM2SHORT(10, 20)},
        {WM_BUTTON2DOWN, MPFROM2SHORT(50, 30)},   {WM_BUTTON2UP, MPFROM2SHORT(50, 30)},
        {WM_MOUSEMOVE, MPFROM2SHORT(199, 59)},
    };
    EXPECT_EQ(got, want);
}

// Double clicks are told above the backends, from the presses' times and
// places: the second press of one button within 500 ms and 4 pixels of the
// first; a third press starts a new pair.
TEST_F(QueueTest, DoubleClicksByTimeDistanceAndButton) {
    struct Press {
        uint64_t at;
        int x, y, button;
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::vector<USHORT> downs;  // the message of each press
    };
    // The rows stand on both sides of each limit. In the second row the press is 4 pixels off in x
    // and also in y, a straight distance of about 5.7, so each axis is measured by itself.
    const Case cases[] = {
        {"at once", {{10, 110, 120, 1}, {10, 110, 120, 1}}, {WM_BUTTON1DOWN, WM_BUTTON1DBLCLK}},
        {"500 ms apart, 4 pixels off", {{10, 110, 120, 1}, {510, 114, 116, 1}}, {WM_BUTTON1DOWN, WM_BUTTON1DBLCLK}},
        {"501 ms apart", {{10, 110, 120, 1}, {511, 110, 120, 1}}, {WM_BUTTON1DOWN, WM_BUTTON1DOWN}},
        {"5 pixels off", {{10, 110, 120, 1}, {20, 115, 120, 1}}, {WM_BUTTON1DOWN, WM_BUTTON1DOWN}},
        {"5 pixels up", {{10, 110, 120, 1}, {20, 110, 125, 1}}, {WM_BUTTON1DOWN, WM_BUTTON1DOWN}},
        {"another button", {{10, 110, 120, 1}, {20, 110, 120, 2}}, {WM_BUTTON1DOWN, WM_BUTTON2DOWN}},
        {"button 2 twice", {{10, 110, 120, 2}, {20, 110, 120, 2}}, {WM_BUTTON2DOWN, WM_BUTTON2DBLCLK}},
        {"three presses",
         {{10, 110, 120, 1}, {20, 110, 120, 1}, {30, 110, 120, 1}, {40, 110, 120, 1}},
         {WM_BUTTON1DOWN, WM_BUTTON1DBLCLK, WM_BUTTON1DOWN, WM_BUTTON1DBLCLK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        for (const Press& p : c.presses) s.at(p.at).click(p.x, p.y, p.button);
        Start(s);
        Run();
        std::vector<USHORT> got;
        for (const Logged& l : Log())
            if (l.msg == WM_BUTTON1DOWN || l.msg == WM_BUTTON1DBLCLK || l.msg == WM_BUTTON2DOWN ||
                l.msg == WM_BUTTON2DBLCLK)
                got.push_back(l.msg);
        EXPECT_EQ(got, c.downs);
        // Each case needs a fresh session, or the log and the last press would run into the next
        // one. SetUp also follows the last case, because GoogleTest calls TearDown once more after
        // the test.
        TearDown();
        hab = 0;
        SetUp();
    }
}

TEST_F(QueueTest, InputOutsideEveryWindowIsDropped) {
    Script s;
    // The frame begins at (99, 99), so no window lies under this point. The press must not go to
    // the client merely because it has the focus.
    s.at(10).click(5, 5);
    Start(s);
    Run();
    EXPECT_TRUE(Messages(WM_BUTTON1DOWN).empty());
}

struct KeyCase {
    const char* name;
    bool down;
    USHORT mods;
    ULONG wantFlags;
};

TEST_F(QueueTest, KeysBecomeCharMessagesForTheFocus) {
    Script s;
    // The second press has no release before it, so it counts as a repeat and carries KC_PREVDOWN.
    s.at(10).keyDown(VK_F7, KC_ALT).keyDown(VK_F7, KC_ALT).keyUp(VK_F7, KC_ALT);
    s.at(20).keyUp(VK_F7, KC_ALT | KC_SHIFT | KC_CTRL);
    s.at(30).type("a\xC3\xA9");
    Start(s);
    Run();
    auto chars = Messages(WM_CHAR);
    // Four key messages, including the release at 20 that has no press before it, and three for
    // the typed bytes.
    ASSERT_EQ(chars.size(), 7u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chars[i].hwnd, client);
        EXPECT_EQ(SHORT2FROMMP(chars[i].mp2), VK_F7);
        EXPECT_EQ((chars[i].mp1 >> 16) & 0xFF, 1u) << "repeat count";
    }
    const KeyCase want[] = {
        {"press", true, 0, KC_VIRTUALKEY | KC_ALT},
        {"repeat", true, 0, KC_VIRTUALKEY | KC_ALT | KC_PREVDOWN},
        {"release", false, 0, KC_VIRTUALKEY | KC_ALT | KC_KEYUP},
        {"release with all", false, 0, KC_VIRTUALKEY | KC_ALT | KC_KEYUP | KC_SHIFT | KC_CTRL},
    };
    // The flags are the low half of mp1. For these messages the key code is in the high half of
    // mp2, while typed bytes arrive in its low half.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SHORT1FROMMP(chars[i].mp1), want[i].wantFlags) << want[i].name;
    // Typed text: one KC_CHAR message per byte.
    const unsigned char bytes[] = {'a', 0xC3, 0xA9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SHORT1FROMMP(chars[4 + i].mp1), KC_CHAR);
        EXPECT_EQ(SHORT1FROMMP(chars[4 + i].mp2), bytes[i]);
    }
}

TEST_F(QueueTest, FocusMovesAreAnnouncedToBothWindows) {
    Start();
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), client);
    HWND child =
        WinCreateWindow(client, "TestClient", "", WS_VISIBLE, 0, 0, 10, 10, client, HWND_TOP, 5, nullptr, nullptr);
    ASSERT_NE(child, 0u);
    // Drops the messages from creating the windows, so that only this change of focus is counted.
    Log().clear();
    WinSetFocus(HWND_DESKTOP, child);
    auto f = Messages(WM_SETFOCUS);
    // The window losing the focus is told first, with FALSE in mp2, and then the one gaining it,
    // with TRUE.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].hwnd, client);
    EXPECT_EQ(f[0].mp2, ULONG(FALSE));
    EXPECT_EQ(f[1].hwnd, child);
    EXPECT_EQ(f[1].mp2, ULONG(TRUE));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), child);
    EXPECT_EQ(WinQueryWindowUShort(child, QWS_ID), 5);
}

TEST_F(QueueTest, CloseRequestReachesTheClient) {
    Script s;
    s.at(10).closeRequest();
    // A guard far behind the request: it is reached only if the run goes on after the close.
    s.at(100000).call([] { ADD_FAILURE() << "the close request did not end the run"; });
    Start(s);
    Run();
    auto closes = Messages(WM_CLOSE);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].time, 10u);
}

TEST_F(QueueTest, DestroyGoesToChildrenFirstInsideTheCall) {
    Start();
    HWND child =
        WinCreateWindow(client, "TestClient", "", WS_VISIBLE, 0, 0, 10, 10, client, HWND_TOP, 5, nullptr, nullptr);
    Log().clear();
    // No message loop runs in this test, so both WM_DESTROY messages must have been delivered
    // before this call returned. The frame itself leaves none in the log.
    EXPECT_TRUE(WinDestroyWindow(frame));
    auto d = Messages(WM_DESTROY);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].hwnd, child);
    EXPECT_EQ(d[1].hwnd, client);
    // The handles are dead from here on: a second destroy fails, and a send to the client gives 0.
    EXPECT_FALSE(WinDestroyWindow(frame));
    EXPECT_EQ(WinSendMsg(client, WM_OUTER, 0, 0), 0u);
    EXPECT_TRUE(tv::headless::Surfaces().empty());
}

TEST_F(QueueTest, SecondRunStartsClean) {
    Script s;
    s.at(10000).call([] {});
    Start(s);
    WinStartTimer(hab, client, 1, 3000);
    WinPostMsg(client, WM_TESTPOST, 1, 0);
    // Kept for comparison: the second session must hand out the same handle values, so their
    // numbering starts afresh.
    HWND firstFrame = frame, firstClient = client;
    WinTerminate(hab);  // with a timer running and a message queued
    hab = 0;
    EXPECT_TRUE(tv::headless::Surfaces().empty());

    Log().clear();
    Start();
    EXPECT_EQ(frame, firstFrame);
    EXPECT_EQ(client, firstClient);
    Run();
    EXPECT_TRUE(Messages(WM_TESTPOST).empty());
    EXPECT_TRUE(Messages(WM_TIMER).empty());
    // The clock is still at 0, so neither the old timer, due at 3000, nor the old script's action
    // at 10000 was carried over.
    EXPECT_EQ(tv::headless::Now(), 0u);
    EXPECT_EQ(tv::headless::Surfaces().size(), 1u);
}

}  // namespace
