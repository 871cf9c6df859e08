// Modal loops: rectangle tracking and message boxes, with the timers and
// quit requests that reach them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>

#include "fixture.h"

#include "platform/look/look.h"
#include "platform/window/window.h"

#include "tests/support/prompts.h"

using namespace tvtest;
using tv::headless::Script;

namespace {

// Numbers from WM_USER (0x1000) up are left to the application, so this request cannot be mistaken
// for a system message.
constexpr USHORT WM_SHOWBOX = 0x1010;

// What the handler saw of the tracks in one run. Only calls adds up; result and rect are
// overwritten by each track, so after two tracks they describe the second.
struct TrackOutcome {
    int calls = 0;
    BOOL result = FALSE;
    RECTL rect{};
    POINTL pointerAtStart{};
};

// Client area 200 x 60 at (100, 100): the frame is (99, 99) - (301, 161).
constexpr RECTL kFrame{99, 99, 301, 161};

class TrackTest : public HeadlessTest {
protected:
    // Tracks the frame as the program does: button-1 press for the mouse
    // form, Alt+F7 release for the keyboard form; moves it on success.
    void Install() {
        // The handler reads alsoOnUp when a message arrives, not when it is installed, so the flag
        // may be set at any point before Run. Returning nullopt declines the message; returning 0
        // says it has been dealt with.
        CurrentHandler() = [this](HWND, USHORT m, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
            // Acting on the key-up alone keeps one keystroke to one track: the key-down that comes
            // before it is declined.
            bool keyboard = m == WM_CHAR && (SHORT1FROMMP(mp1) & KC_KEYUP) && SHORT2FROMMP(mp2) == VK_F7;
            // With alsoOnUp off, the second comparison repeats the first, so WM_BUTTON1UP is
            // declined. The release that ends or follows a drag then cannot start another track.
            if (m != WM_BUTTON1DOWN && m != (alsoOnUp ? WM_BUTTON1UP : WM_BUTTON1DOWN) && !keyboard)
                return std::nullopt;
            // Zeroing the structure also leaves the minimum track size at zero, so only the
            // maximum below is a real limit.
            TRACKINFO ti{};
            ti.cxBorder = ti.cyBorder = 1;
            // Each arrow key moves the outline by this many pixels; the keyboard test's expected
            // rectangle is built from it.
            ti.cxKeyboard = ti.cyKeyboard = 8;
            // The rectangle comes back relative to the window itself. Mapping it to the desktop as
            // two points works because a RECTL is laid out as its lower-left point followed by its
            // upper-right one.
            WinQueryWindowRect(frame, &ti.rclTrack);
            WinMapWindowPoints(frame, HWND_DESKTOP, reinterpret_cast<POINTL*>(&ti.rclTrack), 2);
            // The boundary is the whole screen, given as left, bottom, right, top in desktop
            // coordinates. The tests run on 1024 x 768 unless they configure something else.
            ti.rclBoundary = {0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                              WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
            // The largest size is the present one, 202 x 62 for the standard frame, because the
            // track is meant to move the frame and not to resize it.
            ti.ptlMaxTrackSize = {ti.rclTrack.xRight - ti.rclTrack.xLeft, ti.rclTrack.yTop - ti.rclTrack.yBottom};
            // The pointer is repositioned only for the keyboard form. A mouse drag measures from
            // the point of the press, so it has to leave the pointer where it is.
            ti.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY | (keyboard ? TF_SETPOINTERPOS : 0);
            ++out.calls;
            // WinTrackRect writes its answer into the same structure, so the starting rectangle
            // has to be copied first for the cancel check.
            RECTL before = ti.rclTrack;
            out.result = WinTrackRect(HWND_DESKTOP, 0, &ti);
            out.rect = ti.rclTrack;
            if (!out.result) {
                EXPECT_EQ(memcmp(&before, &ti.rclTrack, sizeof before), 0) << "cancel leaves the rectangle";
            }
            // SWP_MOVE alone makes the two zero sizes below irrelevant; the frame keeps its size.
            // A cancelled track must leave the window where it was, which the tests then check
            // with FrameOnScreen.
            if (out.result)
                WinSetWindowPos(frame, 0, SHORT(ti.rclTrack.xLeft), SHORT(ti.rclTrack.yBottom), 0, 0, SWP_MOVE);
            return 0;
        };
    }
    // Reads the frame's real position, which shows whether the handler moved the window, whereas
    // out.rect shows only what the track returned. The frame must still exist, so call it before
    // WinTerminate.
    RECTL FrameOnScreen() {
        RECTL r;
        WinQueryWindowRect(frame, &r);
        WinMapWindowPoints(frame, HWND_DESKTOP, reinterpret_cast<POINTL*>(&r), 2);
        return r;
    }
    // Each comparison adds 0 or 1. The tests expect one outline while a track runs and none after
    // it.
    int TrackSurfaces() {
        int n = 0;
        for (const auto& s : tv::headless::Surfaces()) n += s.kind == tv::SurfaceKind::Track;
        return n;
    }
    TrackOutcome out;
    // Set for releases that come without a press. Each test gets a new fixture, so the setting
    // does not carry over to the next test.
    bool alsoOnUp = false;
};

bool SameRect(const RECTL& a, const RECTL& b) {
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}
std::string Show(const RECTL& r) {
    return std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + "," + std::to_string(r.xRight) + "," +
           std::to_string(r.yTop);
}

// The press is at (150, 130) and the release at (260, 190), so the rectangle moves by (110, 60):
// left 99 + 110 = 209, bottom 99 + 60 = 159. The move through (200, 160) must not add to that,
// since only the distance from the press counts.
TEST_F(TrackTest, MouseDragMovesTheOutlineUntilTheRelease) {
    tv::ScreenRect during{};
    // The value -1 tells a callback that never ran from one that ran and found no outline.
    int duringCount = -1;
    Script s;
    s.at(10).press(150, 130);
    s.at(20).move(200, 160).move(260, 190);
    // This runs inside WinTrackRect's own loop, after the last move and before the release. It is
    // the only time the outline can be seen, so its rectangle is copied out here.
    s.at(30).call([&] {
        duringCount = TrackSurfaces();
        for (const auto& x : tv::headless::Surfaces())
            if (x.kind == tv::SurfaceKind::Track) during = x.rect;
    });
    s.at(40).release(260, 190);
    Start(s);
    Install();
    Run();
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.result, TRUE);
    const RECTL want{209, 159, 411, 221};  // moved by (110, 60), same size
    EXPECT_TRUE(SameRect(out.rect, want)) << Show(out.rect);
    EXPECT_TRUE(SameRect(FrameOnScreen(), want));
    EXPECT_EQ(duringCount, 1);
    EXPECT_EQ(during.x, 209);
    EXPECT_EQ(during.y, 159);
    EXPECT_EQ(during.w, 202);
    EXPECT_EQ(TrackSurfaces(), 0);
}

// A drag of zero length still counts as success: the result is TRUE with an unchanged rectangle,
// unlike a cancel, which gives FALSE.
TEST_F(TrackTest, ClickWithoutMovingEndsWhereItBegan) {
    Script s;
    s.at(10).click(150, 130);
    Start(s);
    Install();
    Run();
    EXPECT_EQ(out.result, TRUE);
    EXPECT_TRUE(SameRect(out.rect, kFrame));
}

// Worked case: a client at (900, 740) has its frame at (899, 739) - (1101, 801). That is 77 too
// far right and 33 too high, so it comes back to (822, 706) - (1024, 768) with its size kept.
TEST_F(TrackTest, ButtonAlreadyUpEndsAtOnceWhereItBeganWithinTheBoundary) {
    // A release with no press: WM_BUTTON1UP only, so the track starts with the
    // button up. It ends at once, and the boundary rule still holds: a frame
    // that starts partly off the screen is brought onto it.
    struct Case {
        int x, y;    // the client's lower-left corner; the frame is one pixel larger all round
        // The point has to lie on the part of the client that is on the screen. For the client at
        // x = -150, which ends at x = 50, the release is therefore at x = 20.
        int px, py;  // where the button is released, on the client
        RECTL want;
    } cases[] = {
        {100, 100, 150, 130, kFrame},
        {0, 0, 50, 30, {0, 0, 202, 62}},                          // the first start's place: frame at (-1, -1)
        {900, 740, 950, 750, {1024 - 202, 768 - 62, 1024, 768}},  // over the right and top edges
        {-150, 50, 20, 80, {0, 49, 202, 111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The log and the outcome belong to the fixture, not to a run, so they are cleared or one
        // case would be judged by the results of the one before.
        Log().clear();
        out = {};
        Script s;
        s.at(10).release(c.px, c.py);
        Start(s, c.x, c.y);
        alsoOnUp = true;
        Install();
        Run();
        ASSERT_EQ(out.calls, 1);
        EXPECT_EQ(out.result, TRUE);
        EXPECT_TRUE(SameRect(out.rect, c.want)) << Show(out.rect);
        EXPECT_EQ(TrackSurfaces(), 0);
        // Each case needs a fresh run with the window in a new place. The handle is no longer
        // valid after WinTerminate, so hab is set to zero with it.
        WinTerminate(hab);
        hab = 0;
    }
}

// The frame's centre is ((99 + 301) / 2, (99 + 161) / 2) = (200, 130). Three steps right and one
// left leave 2 x 8 = 16 across; two up and one down leave 8 upwards.
TEST_F(TrackTest, KeyboardStepsFromThePointerPlacedAtTheCentre) {
    POINTL pointer{-1, -1};
    Script s;
    s.at(10).keyDown(VK_F7, KC_ALT).keyUp(VK_F7, KC_ALT);
    // Read after the key-up has started the track but before the first arrow key, so this is the
    // place the track itself gave the pointer.
    s.at(20).call([&] { pointer = tv::PointerPos(); });
    s.at(30).key(VK_RIGHT).key(VK_RIGHT).key(VK_RIGHT).key(VK_UP).key(VK_DOWN).key(VK_UP).key(VK_LEFT);
    // Enter accepts the position, as the release of the button does in the mouse form.
    s.at(40).key(VK_ENTER);
    Start(s);
    Install();
    Run();
    ASSERT_EQ(out.calls, 1);  // the press of Alt+F7 does not track
    EXPECT_EQ(pointer.x, 200);
    EXPECT_EQ(pointer.y, 130);
    EXPECT_EQ(out.result, TRUE);
    const RECTL want{99 + 16, 99 + 8, 301 + 16, 161 + 8};
    EXPECT_TRUE(SameRect(out.rect, want)) << Show(out.rect);
}

// The outcome's result is that of the keyboard track, the later one. The mouse track's cancel is
// covered by the handler's own comparison and by the frame's final position.
TEST_F(TrackTest, EscCancelsBothForms) {
    Script s;
    s.at(10).press(150, 130).move(300, 300).key(VK_ESC);
    // The button is still down when Esc ends the first track. This release reaches the handler
    // with alsoOnUp off, so the count stays at two.
    s.at(20).release(300, 300);
    s.at(30).keyUp(VK_F7, KC_ALT).key(VK_LEFT).key(VK_ESC);
    Start(s);
    Install();
    Run();
    EXPECT_EQ(out.calls, 2);
    EXPECT_EQ(out.result, FALSE);
    EXPECT_TRUE(SameRect(FrameOnScreen(), kFrame));
}

// Each axis is limited separately. In the third case the pointer moves only sideways, so the frame
// stops at the right edge while its bottom stays at 99.
TEST_F(TrackTest, TheRectangleStaysOnTheScreenWithItsSize) {
    struct Case {
        int toX, toY;
        RECTL want;
    } cases[] = {
        {2000, 2000, {1024 - 202, 768 - 62, 1024, 768}},
        {-500, -500, {0, 0, 202, 62}},
        {2000, 130, {1024 - 202, 99, 1024, 161}},
    };
    for (const Case& c : cases) {
        Log().clear();
        out = {};
        Script s;
        s.at(10).press(150, 130).move(c.toX, c.toY).release(c.toX, c.toY);
        Start(s);
        Install();
        Run();
        EXPECT_EQ(out.result, TRUE);
        EXPECT_TRUE(SameRect(out.rect, c.want)) << c.toX << "," << c.toY << ": " << Show(out.rect);
        WinTerminate(hab);
        hab = 0;
    }
}

// The track must give way at once: WM_CLOSE is logged at time 20, the moment of the signal, and
// exactly once.
TEST_F(TrackTest, QuitDuringATrackCancelsItAndEndsTheRun) {
    Script s;
    s.at(10).press(150, 130).move(200, 200);
    s.at(20).quitSignal();
    // A sentinel far beyond the quit: if the loop kept running, the script would get here and fail
    // the test.
    s.at(500000).call([] { ADD_FAILURE() << "the run went on after the quit"; });
    Start(s);
    Install();
    Run();
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.result, FALSE);
    EXPECT_TRUE(SameRect(FrameOnScreen(), kFrame));
    ASSERT_EQ(Messages(WM_CLOSE).size(), 1u);
    EXPECT_EQ(Messages(WM_CLOSE)[0].time, 20u);
    EXPECT_EQ(TrackSurfaces(), 0);
}

// ---------------------------------------------------------------- message boxes

class MsgBoxTest : public HeadlessTest {
protected:
    // Shows a box from the client when WM_SHOWBOX arrives; remembers results.
    void ShowBoxOnRequest(USHORT style, const char* text = tv::test::kSavePrompt,
                          const char* title = tv::test::kSavePromptTitle) {
        // Style and both pointers are captured by value because this function returns before the
        // handler runs. The strings themselves are not copied, so they must outlive the run, as
        // literals and constants do.
        CurrentHandler() = [=, this](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (m != WM_SHOWBOX) return std::nullopt;
            // WinMessageBox returns only when the box has been answered, so results stays empty
            // for as long as the box is up.
            results.push_back(WinMessageBox(HWND_DESKTOP, h, text, title, 0, style));
            return 0;
        };
    }
    // The same, with the request already queued.
    void Install(USHORT style, const char* text = tv::test::kSavePrompt,
                 const char* title = tv::test::kSavePromptTitle) {
        ShowBoxOnRequest(style, text, title);
        // The request is posted to the client window, so Start has to come before Install. The box
        // then opens once Run begins taking messages.
        WinPostMsg(client, WM_SHOWBOX, 0, 0);
    }
    // Returns a copy, so a test can keep what it saw after the box has gone. The result is empty
    // when no box is up.
    std::optional<tv::headless::SurfaceInfo> BoxSurface() {
        for (const auto& s : tv::headless::Surfaces())
            if (s.kind == tv::SurfaceKind::MessageBox) return s;
        return std::nullopt;
    }
    std::vector<USHORT> results;
};

TEST_F(MsgBoxTest, AnswerIsRecordedWithTheBox) {
    std::optional<tv::headless::SurfaceInfo> shown;
    Script s;
    // Taken at 100, between the opening of the box and the answer at 200; after the run there is
    // no box surface left to examine.
    s.at(100).call([&] { shown = BoxSurface(); });
    s.at(200).answer(MBID_YES);
    Start(s);
    Install(MB_YESNO | MB_ICONQUESTION);
    Run();
    ASSERT_EQ(results, (std::vector<USHORT>{MBID_YES}));
    const auto& boxes = tv::headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tv::test::kSavePrompt);
    EXPECT_EQ(boxes[0].title, "TIRVASOL");
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].owner, client);
    EXPECT_EQ(boxes[0].result, MBID_YES);
    EXPECT_FALSE(boxes[0].answeredByDefault);
    // It was its own surface, centred on the work area of the owner's
    // monitor (the whole screen here), and is gone.
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->title, "TIRVASOL");
    // The middle of 1024 x 768 is (512, 384). The tolerance of one pixel allows for a box of odd
    // width or height, which cannot be centred exactly.
    EXPECT_NEAR(shown->rect.x + shown->rect.w / 2.0, 512.0, 1.0);
    EXPECT_NEAR(shown->rect.y + shown->rect.h / 2.0, 384.0, 1.0);
    EXPECT_FALSE(BoxSurface().has_value());
}

// The script ends without an answer, so the box is closed by the quit that follows it. That is why
// answeredByDefault is expected to be true although OK is the only button.
TEST_F(MsgBoxTest, OwnerlessBoxIsCentredOnTheScreen) {
    std::optional<tv::headless::SurfaceInfo> shown;
    Script s;
    s.at(100).call([&] { shown = BoxSurface(); });
    Start(s);
    USHORT r = 0;
    // Local variables can be captured by reference here because Run returns before they go out of
    // scope.
    CurrentHandler() = [&](HWND, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_SHOWBOX) return std::nullopt;
        r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Sorry, Error opening Cookie file.", "Tirvasol", 0,
                          MB_OK | MB_ICONEXCLAMATION);
        return 0;
    };
    WinPostMsg(client, WM_SHOWBOX, 0, 0);
    Run();
    EXPECT_EQ(r, MBID_OK);  // the quit at the script's end answers it
    ASSERT_TRUE(shown.has_value());
    EXPECT_NEAR(shown->rect.x + shown->rect.w / 2.0, 512.0, 1.0);
    EXPECT_NEAR(shown->rect.y + shown->rect.h / 2.0, 384.0, 1.0);
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_TRUE(tv::headless::MessageBoxes()[0].answeredByDefault);
    EXPECT_EQ(tv::headless::MessageBoxes()[0].owner, HWND_DESKTOP);
}

// One sequence of keys and the answer it must give. The keys are sent in order to the same box.
struct KeyCase {
    const char* name;
    USHORT style;
    std::vector<std::pair<USHORT, USHORT>> keys;  // vk, modifiers
    USHORT want;
};

// Traced for the arrows: Abort has the focus, two steps right reach Ignore, one left returns to
// Retry, and Enter presses it. Esc takes Cancel where there is one, No in a Yes/No box, and OK
// where that is the only button.
TEST_F(MsgBoxTest, KeyboardMovesTheFocusAndPresses) {
    const KeyCase cases[] = {
        {"enter on the first", MB_YESNO, {{VK_ENTER, 0}}, MBID_YES},
        {"tab then enter", MB_YESNOCANCEL, {{VK_TAB, 0}, {VK_ENTER, 0}}, MBID_NO},
        {"tab wraps", MB_YESNO, {{VK_TAB, 0}, {VK_TAB, 0}, {VK_SPACE, 0}}, MBID_YES},
        {"shift+tab wraps back", MB_YESNOCANCEL, {{VK_TAB, KC_SHIFT}, {VK_SPACE, 0}}, MBID_CANCEL},
        {"arrows", MB_ABORTRETRYIGNORE, {{VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_LEFT, 0}, {VK_ENTER, 0}}, MBID_RETRY},
        {"esc with cancel", MB_YESNOCANCEL, {{VK_ESC, 0}}, MBID_CANCEL},
        {"esc with no", MB_YESNO | MB_ICONQUESTION, {{VK_ESC, 0}}, MBID_NO},
        {"esc on ok", MB_OK | MB_ICONEXCLAMATION, {{VK_ESC, 0}}, MBID_OK},
    };
    for (const KeyCase& c : cases) {
        results.clear();
        Script s;
        // Sets the time for the keys appended below, so they all arrive at 10, when the box is
        // already up.
        s.at(10);
        for (auto [vk, mods] : c.keys) s.key(vk, mods);
        Start(s);
        Install(c.style);
        Run();
        EXPECT_EQ(results, (std::vector<USHORT>{c.want})) << c.name;
        ASSERT_FALSE(tv::headless::MessageBoxes().empty());
        // Some expected answers are also what the box gives by default, such as No. This check
        // shows that the keys gave the answer and not the end of the run.
        EXPECT_FALSE(tv::headless::MessageBoxes()[0].answeredByDefault) << c.name;
        WinTerminate(hab);
        hab = 0;
    }
}

TEST_F(MsgBoxTest, BoxIsADialogOfTheOrdinaryControls) {
    // The caption and the text are static texts, the answers push buttons
    // with the answers' ids; the first button has the focus, and a button
    // pressed as any push button is (BM_CLICK) answers the box.
    std::vector<std::pair<USHORT, std::string>> kids;  // class number, text
    std::vector<USHORT> buttonIds;
    USHORT focusedId = 0;
    Script s;
    // The windows exist only while the box is up, so class numbers, texts and ids are copied out
    // here and compared after the run.
    s.at(10).call([&] {
        const HWND box = tv::ActiveWindow();
        for (HWND c : tv::WindowChildren(box)) {
            kids.push_back({tv::WindowClassNumber(c), tv::WindowText(c)});
            if (tv::WindowClassNumber(c) == WC_BUTTON_NUM) buttonIds.push_back(tv::WindowId(c));
        }
        focusedId = tv::WindowId(tv::FocusWindow());
        // This must come last: the message is sent, not posted, so the button acts on it before
        // the call returns, and the focus has to be read before the box is answered.
        WinSendMsg(WinWindowFromID(box, MBID_NO), BM_CLICK, 0, 0);
    });
    Start(s);
    Install(MB_YESNO | MB_ICONQUESTION);
    Run();
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_NO}));
    EXPECT_FALSE(tv::headless::MessageBoxes().at(0).answeredByDefault);
    // The ids are in the order in which the box's children are listed, so this checks the order of
    // the buttons as well as their presence.
    EXPECT_EQ(buttonIds, (std::vector<USHORT>{MBID_YES, MBID_NO}));
    EXPECT_EQ(focusedId, MBID_YES);
    auto has = [&](USHORT cls, const std::string& text) {
        return std::find(kids.begin(), kids.end(), std::make_pair(cls, text)) != kids.end();
    };
    EXPECT_TRUE(has(WC_STATIC_NUM, "TIRVASOL"));
    EXPECT_TRUE(has(WC_STATIC_NUM, tv::test::kSavePrompt));
    EXPECT_TRUE(has(WC_BUTTON_NUM, "Yes"));
    EXPECT_TRUE(has(WC_BUTTON_NUM, "No"));
}

// Case does not matter, as "n" and "Y" show. Only the first letter counts: "o" occurs in "No" but
// presses nothing in a Yes/No box.
TEST_F(MsgBoxTest, InitialLetterPressesItsButton) {
    const struct {
        const char* typed;
        USHORT style;
        USHORT want;
        // Needed because a typed "n" and an unanswered Yes/No box both give MBID_NO; only this
        // flag tells them apart.
        bool byDefault;
    } cases[] = {
        {"n", MB_YESNO | MB_ICONQUESTION, MBID_NO, false},
        {"Y", MB_YESNO | MB_ICONQUESTION, MBID_YES, false},
        {"c", MB_YESNOCANCEL, MBID_CANCEL, false},
        {"i", MB_ABORTRETRYIGNORE, MBID_IGNORE, false},
        {"o", MB_OK | MB_ICONEXCLAMATION, MBID_OK, false},
        // A letter no button starts with does nothing; the run's end answers.
        {"x", MB_YESNO, MBID_NO, true},
        {"o", MB_YESNO, MBID_NO, true},
    };
    for (const auto& c : cases) {
        results.clear();
        Script s;
        s.at(10).type(c.typed);
        Start(s);
        Install(c.style);
        Run();
        EXPECT_EQ(results, (std::vector<USHORT>{c.want})) << c.typed << " style " << c.style;
        ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
        EXPECT_EQ(tv::headless::MessageBoxes()[0].answeredByDefault, c.byDefault) << c.typed;
        WinTerminate(hab);
        hab = 0;
    }
}

// Had the early Yes been kept, the box would return MBID_YES. The No, marked as given by default,
// shows that it was dropped.
TEST_F(MsgBoxTest, ScriptedAnswerWithNoBoxUpDoesNothing) {
    // The answer comes before the box: it is not kept for the box.
    Script s;
    s.at(5).answer(MBID_YES);
    s.at(10).call([&] { WinPostMsg(client, WM_SHOWBOX, 0, 0); });
    Start(s);
    // Install would queue the request at once; here the box must not open until the script posts
    // it at 10, after the answer at 5.
    ShowBoxOnRequest(MB_YESNO);
    Run();
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_NO}));
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_TRUE(tv::headless::MessageBoxes()[0].answeredByDefault);
    // No letter reached the client either.
    EXPECT_TRUE(Messages(WM_CHAR).empty());
}

TEST_F(MsgBoxTest, ClickingAButtonPressesIt) {
    // Buttons sit on a row 14 pixels above the inside of the box's 3-pixel
    // border, centred, at least 76 pixels wide with 10 between them.
    Script s;
    // The box's place is known only once it is up, so the clicks are worked out here and put into
    // a second script, with times later than this callback's.
    s.at(10).call([&] {
        auto b = BoxSurface();
        ASSERT_TRUE(b.has_value());
        // The button row starts 3 + 14 = 17 pixels above the box's lower edge, so 20 is just
        // inside it. The 10-pixel gap is centred on cx, so at the least width Yes covers cx - 81
        // to cx - 5 and No covers cx + 5 to cx + 81; 40 to either side hits one of them.
        int cx = b->rect.x + b->rect.w / 2, y = b->rect.y + 20;
        Script more;
        more.at(20).press(cx - 40, y).release(cx + 40, y);  // released elsewhere: nothing
        more.at(30).press(cx + 40, y).release(cx + 40, y);  // "No"
        tv::headless::SetScript(more);
    });
    Start(s);
    Install(MB_YESNO);
    Run();
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_NO}));
}

// The timer fires every 1000, so five ticks, at 1000 to 5000, fall before the answer at 5500. The
// click at 300 must not be logged, neither when it happens nor later when the box closes; only the
// one at 6000 is.
TEST_F(MsgBoxTest, OwnerKeepsTicksButGetsNoInputWhileTheBoxIsUp) {
    Script s;
    s.at(300).click(110, 110);  // on the owner, outside the box
    s.at(5500).answer(MBID_OK);
    s.at(6000).click(110, 110);  // after the box: delivered
    Start(s, 100, 100, 800, 500);
    WinStartTimer(hab, client, 1, 1000);
    Install(MB_OK);
    Run();
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_OK}));
    size_t ticksDuring = 0;
    for (const Logged& l : Messages(WM_TIMER)) ticksDuring += l.time <= 5500;
    EXPECT_EQ(ticksDuring, 5u);
    auto downs = Messages(WM_BUTTON1DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].time, 6000u);
}

TEST_F(MsgBoxTest, PressOnTheBlockedOwnerBringsTheBoxUp) {
    HWND activeAfter = 0;
    // Starts as another kind, so the test fails if no surface matching the active window is found.
    tv::SurfaceKind activeKind = tv::SurfaceKind::Main;
    Script s;
    s.at(10).call([] { WinSetActiveWindow(HWND_DESKTOP, tv::WindowParent(WinQueryFocus(HWND_DESKTOP, FALSE))); });
    s.at(20).click(110, 110);
    // The active window is turned into a surface kind here, while the box still exists; after the
    // run its handle could not be looked up.
    s.at(30).call([&] {
        activeAfter = tv::ActiveWindow();
        for (const auto& x : tv::headless::Surfaces())
            if (x.id == tv::WindowSurface(activeAfter)) activeKind = x.kind;
    });
    s.at(40).answer(MBID_OK);
    Start(s, 100, 100, 800, 500);
    HWND main = frame;
    Install(MB_OK);
    Run();
    ASSERT_NE(activeAfter, 0u);
    EXPECT_NE(activeAfter, main);
    EXPECT_EQ(activeKind, tv::SurfaceKind::MessageBox);
    EXPECT_TRUE(Messages(WM_BUTTON1DOWN).empty());
}

// One signal does both jobs: it gives the box its default answer and also closes the program's
// window, with a single WM_CLOSE.
TEST_F(MsgBoxTest, QuitDuringTheBoxGivesItsDefaultAndEndsTheRun) {
    Script s;
    s.at(50).quitSignal();
    s.at(500000).call([] { ADD_FAILURE() << "the run went on after the quit"; });
    Start(s);
    Install(MB_YESNO | MB_ICONQUESTION);
    Run();
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_NO}));
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_TRUE(tv::headless::MessageBoxes()[0].answeredByDefault);
    EXPECT_EQ(Messages(WM_CLOSE).size(), 1u);
}

TEST_F(MsgBoxTest, SecondSignalAnswersTheSavePromptNo) {
    // The program's exit: the first signal ends the loop; the prompt shown
    // while the window is destroyed is answered No by the second signal.
    Script s;
    s.at(10).quitSignal();
    s.at(20).quitSignal();
    Start(s);
    USHORT prompt = 0;
    // The box is opened from WM_DESTROY, after the main loop has ended, so the box's own loop has
    // to receive the second signal.
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_DESTROY) return std::nullopt;
        prompt = WinMessageBox(HWND_DESKTOP, h, tv::test::kSavePrompt, tv::test::kSavePromptTitle, 0,
                               MB_YESNO | MB_ICONQUESTION);
        return 0;
    };
    Run();
    // Run stops at the first signal, leaving the one at 20 still in the script. The clock moves on
    // only when the box waits inside WinDestroyWindow, which is why it reads 20 afterwards.
    EXPECT_EQ(tv::headless::Now(), 10u);
    WinDestroyWindow(frame);
    EXPECT_EQ(prompt, MBID_NO);
    EXPECT_EQ(tv::headless::Now(), 20u);
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_TRUE(tv::headless::MessageBoxes()[0].answeredByDefault);
}

// Counts pixels of exactly the icon's main colour. Blended edge pixels do not match, and asking
// for more than 100 keeps a few stray matches from passing as an icon.
TEST_F(MsgBoxTest, IconsAreDrawn) {
    struct Case {
        USHORT style;
        uint32_t colour;
    } cases[] = {{MB_OK | MB_ICONEXCLAMATION, tv::Argb(244, 196, 48)},
                 {MB_YESNO | MB_ICONQUESTION, tv::Argb(52, 101, 164)}};
    for (const Case& c : cases) {
        int found = -1;
        Script s;
        s.at(10).call([&] {
            auto b = BoxSurface();
            const tv::Canvas* px = b ? tv::headless::SurfacePixels(b->id) : nullptr;
            // From here 0 means that the callback ran but found nothing; -1 means that it never
            // ran.
            found = 0;
            if (px)
                for (int y = 0; y < px->height(); ++y)
                    for (int x = 0; x < px->width(); ++x) found += px->at(x, y) == c.colour;
        });
        Start(s);
        Install(c.style);
        Run();
        EXPECT_GT(found, 100) << c.style;
        WinTerminate(hab);
        hab = 0;
    }
}

}  // namespace

namespace {

// WCAG's contrast ratio of two colours.
double ContrastRatio(uint32_t a, uint32_t b) {
    auto luminance = [](uint32_t c) {
        // Turns one 0-255 channel into linear light: a straight line close to black, a power curve
        // above it.
        auto channel = [](uint32_t v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance first makes the order of the arguments irrelevant. Equal colours
    // give 1, and black with white gives 1.05 / 0.05 = 21; the added 0.05 also keeps black from
    // causing a division by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each icon in each look, also when the desktop's theme changes while the
// box is up: in high contrast the icon has only the text's colour and the
// face's (and their blends at edges), and its picture stands out from the
// face at 7:1 or more; in the normal look it keeps its colour.
TEST_F(MsgBoxTest, IconsTakeTheColoursOfTheLook) {
    struct Look {
        const char* theme;
        tv::look::Contrast contrast;
    } looks[] = {{"Adwaita", tv::look::Contrast::Normal},
                 {"HighContrast", tv::look::Contrast::BlackOnWhite},
                 {"HighContrastInverse", tv::look::Contrast::WhiteOnBlack}};
    // What is read from the box in one look. It holds plain copies, so it can be checked after
    // WinTerminate.
    struct Seen {
        uint32_t face = 0;
        std::map<uint32_t, int> colours;  // of the icon's pixels, face left out
        bool grey = true;                 // every pixel without hue
    };
    for (USHORT icon : {MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONASTERISK}) {
        std::vector<Seen> seen(std::size(looks));
        Script s;
        for (size_t i = 0; i < std::size(looks); ++i) {
            tv::headless::Config config;
            config.themeName = looks[i].theme;
            // The looks change at 10, 30 and 50, and each is examined 10 later, at 20, 40 and 60,
            // so the same open box is redrawn before it is read.
            s.at(10 + 20 * i).screenChange(config);
            // The index is captured by value because the loop has finished by the time the script
            // runs.
            s.after(10).call([&, i] {
                const HWND box = tv::ActiveWindow();
                auto b = BoxSurface();
                const tv::Canvas* px = b ? tv::headless::SurfacePixels(b->id) : nullptr;
                ASSERT_NE(px, nullptr);
                RECTL rc{};
                for (HWND c : tv::WindowChildren(box))
                    if ((tv::WindowStyle(c) & 0x7F) == SS_ICON) tv::WindowRect(c, &rc);
                // The rectangle starts empty, so this also stops the callback when no icon control
                // was found.
                ASSERT_GT(rc.xRight - rc.xLeft, 20);
                Seen& v = seen[i];
                // A sample of the plain background: just inside the border at half the box's
                // height.
                v.face = px->at(2 * tv::look::kDlgBorderWidth + 2, px->height() / 2);
                for (LONG y = rc.yBottom; y < rc.yTop; ++y)
                    for (LONG x = rc.xLeft; x < rc.xRight; ++x) {
                        // Window coordinates count up from the bottom and canvas rows down from
                        // the top, so y = 0 is the last row, height - 1. Alpha is dropped so that
                        // only the colour is compared.
                        const uint32_t p = px->at(x, px->height() - 1 - y) & 0xFFFFFF;
                        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
                        v.grey = v.grey && r == g && g == bl;
                        // Leaving out the face makes the most frequent entry the icon's own main
                        // colour, even when most of its square is background.
                        if (p != (v.face & 0xFFFFFF)) ++v.colours[p];
                    }
            });
        }
        Start(s);
        Install(MB_OK | icon);
        Run();
        WinTerminate(hab);
        hab = 0;
        for (size_t i = 0; i < std::size(looks); ++i) {
            const Seen& v = seen[i];
            ASSERT_FALSE(v.colours.empty()) << looks[i].theme << " icon " << icon;
            // The most frequent colour stands for the picture. Blends at its edges lie closer to
            // the face and would fail the contrast limit although the icon is readable.
            const auto most = std::max_element(v.colours.begin(), v.colours.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            if (looks[i].contrast == tv::look::Contrast::Normal) {
                EXPECT_FALSE(v.grey) << "icon " << icon;
            } else {
                EXPECT_TRUE(v.grey) << looks[i].theme << " icon " << icon;
                EXPECT_GE(ContrastRatio(most->first, v.face), 7.0) << looks[i].theme << " icon " << icon;
            }
        }
    }
}

TEST_F(MsgBoxTest, AtTwiceTheResolutionTheBoxItsBorderAndIconAreTwiceAsLarge) {
    struct Seen {
        int w = 0, h = 0, iconPixels = 0, borderDark = 0;
    };
    // Runs the same box on the same screen size at a given resolution. If no box was found the
    // counts stay zero, which the check on low.w catches before the comparisons, since zeros would
    // satisfy them.
    auto run = [&](int dpi) {
        tv::headless::Config config(2048, 1536);
        config.dpi = dpi;
        tv::headless::Enable(config);
        Seen seen;
        Script s;
        s.at(10).call([&] {
            auto b = BoxSurface();
            const tv::Canvas* px = b ? tv::headless::SurfacePixels(b->id) : nullptr;
            if (!px) return;
            seen.w = px->width();
            seen.h = px->height();
            for (int y = 0; y < px->height(); ++y)
                for (int x = 0; x < px->width(); ++x) seen.iconPixels += px->at(x, y) == tv::look::Icons().info;
            // The frame's dark outer ring, along the middle of the left edge.
            for (int x = 0; x < 10; ++x)
                seen.borderDark += px->at(x, px->height() / 2) == tv::look::Colors().darkShadow;
        });
        Start(s);
        Install(MB_YESNO | MB_ICONQUESTION);
        Run();
        WinTerminate(hab);
        hab = 0;
        return seen;
    };
    const Seen low = run(96), high = run(192);
    ASSERT_GT(low.w, 0);
    // The factor is 1.8 and not 2 because text widths and rounding need not double exactly: a box
    // 300 wide must become at least 540. Multiplying before dividing keeps the integer arithmetic
    // exact enough.
    EXPECT_GE(high.w, low.w * 18 / 10);
    EXPECT_GE(high.h, low.h * 18 / 10);
    EXPECT_EQ(low.borderDark, 1);
    EXPECT_EQ(high.borderDark, 2);
    // Twice the side means about four times the area; three times leaves room for edge pixels that
    // are blended and not counted.
    EXPECT_GE(high.iconPixels, low.iconPixels * 3);  // an icon of twice the side
}

TEST_F(MsgBoxTest, QueuedQuitMessageWaitsUntilTheBoxIsAnswered) {
    // A WM_QUIT waiting in the queue when the box comes up (as after the
    // settings dialog's Close) neither ends the box nor hides the input
    // queued behind it; the program's loop takes it once the box is answered.
    struct Moment {
        size_t boxes = 0;
        // A box still waiting is recorded with result 0, so a different starting value shows that
        // the callback found no record at all.
        USHORT result = 0xFFFF;
    } during;
    Script s;
    s.at(3000).call([&] {
        during.boxes = tv::headless::MessageBoxes().size();
        if (during.boxes) during.result = tv::headless::MessageBoxes()[0].result;
    });
    s.at(4000).key(VK_TAB).key(VK_ENTER);  // No, from the keyboard
    s.at(500000).call([] { ADD_FAILURE() << "WM_QUIT did not reach the program's loop"; });
    Start(s);
    CurrentHandler() = [&](HWND h, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (m != WM_SHOWBOX) return std::nullopt;
        // Posted before the box opens, so WM_QUIT is already in the queue when the box's loop
        // starts taking messages.
        WinPostMsg(0, WM_QUIT, 0, 0);
        results.push_back(
            WinMessageBox(HWND_DESKTOP, h, tv::test::kSavePrompt, tv::test::kSavePromptTitle, 0, MB_YESNO));
        return 0;
    };
    WinPostMsg(client, WM_SHOWBOX, 0, 0);
    Run();  // returns only through WM_QUIT
    EXPECT_EQ(during.boxes, 1u);
    EXPECT_EQ(during.result, 0) << "the box had ended before it was answered";
    EXPECT_EQ(results, (std::vector<USHORT>{MBID_NO}));
    ASSERT_EQ(tv::headless::MessageBoxes().size(), 1u);
    EXPECT_FALSE(tv::headless::MessageBoxes()[0].answeredByDefault);
    // The run ends at the very time of the keys, so WM_QUIT was still waiting and was taken as
    // soon as the box returned.
    EXPECT_EQ(tv::headless::Now(), 4000u);
}

using HeadlessRunDeathTest = HeadlessTest;

TEST_F(HeadlessRunDeathTest, ARunThatNeverEndsAbortsInsteadOfHanging) {
    // A window that refuses to close, once with a timer running and once
    // with nothing to wait for.
    for (bool timer : {true, false}) {
        // The statement runs in a child process, so the abort does not end the test program and
        // the parent's fixture is untouched. The test passes only if the child's error output
        // contains the given text.
        EXPECT_DEATH(
            {
                Start();
                CurrentHandler() = [](HWND, USHORT m, MPARAM, MPARAM) -> std::optional<MRESULT> {
                    // Answering WM_CLOSE here keeps it from closing the window, so the quit at the
                    // script's end has no effect and the loop would otherwise go on.
                    return m == WM_CLOSE ? std::optional<MRESULT>(0) : std::nullopt;
                };
                if (timer) WinStartTimer(hab, client, 1, 3600000);
                Run();
            },
            "did not end after its script");
    }
}

}  // namespace
