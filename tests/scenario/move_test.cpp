// Moving the window with mouse button 1 and with Alt+F7 from the keyboard.
#include <algorithm>

#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

constexpr LONG kStartX = 100;
constexpr LONG kStartY = 100;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// What a call step sees after the user's actions.
struct Seen {
    RECTL frame{};
    POINTL ptlPos{};
    USHORT fChanged = 0xFFFF;
};

class Move : public ScenarioTest {
protected:
    void SetUp() override {
        ws.writeCookieFile({"A saying"});
        COOKIESETTINGS stored = DefaultRecord();
        stored.ptlPos = {kStartX, kStartY};
        stored.fChanged = 0;  // so that a completed move shows in the marker
        storeRecord(stored);
    }

    // A script step that records the frame's place and the record's fields.
    static std::function<void()> Look(Seen& seen) {
        return [&seen] {
            seen.frame = tv::test::QueryWindowPlace().frame;
            seen.ptlPos = setCurrent.ptlPos;
            seen.fChanged = setCurrent.fChanged;
        };
    }

    static void ExpectUnmoved(const Seen& seen) {
        EXPECT_EQ(seen.frame.xLeft, kStartX);
        EXPECT_EQ(seen.frame.yBottom, kStartY);
        EXPECT_EQ(seen.ptlPos.x, kStartX);
        EXPECT_EQ(seen.ptlPos.y, kStartY);
        EXPECT_EQ(seen.fChanged, 0);
    }

    static void ExpectMovedTo(const Seen& seen, LONG x, LONG y) {
        EXPECT_EQ(seen.frame.xLeft, x);
        EXPECT_EQ(seen.frame.yBottom, y);
        EXPECT_EQ(seen.ptlPos.x, x);
        EXPECT_EQ(seen.ptlPos.y, y);
        EXPECT_EQ(seen.fChanged, 1);
    }
};

struct DragCase {
    const char* name;
    int dx, dy;  // pointer movement while button 1 is held
};

class MouseDrag : public Move, public ::testing::WithParamInterface<DragCase> {};

TEST_P(MouseDrag, ButtonOnePressTracksAndFrameFollowsWithinScreen) {
    const DragCase& c = GetParam();
    Seen seen, size;
    hl::Script script;
    script.at(100).call(Look(size));
    script.at(200).press(150, 105);
    script.after(50).move(150 + c.dx / 2, 105 + c.dy / 2);
    script.after(50).move(150 + c.dx, 105 + c.dy);
    script.after(50).release(150 + c.dx, 105 + c.dy);
    script.after(100).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    LONG fw = size.frame.xRight - size.frame.xLeft;
    LONG fh = size.frame.yTop - size.frame.yBottom;
    ExpectMovedTo(seen, std::clamp<LONG>(kStartX + c.dx, 0, kScreenW - fw),
                  std::clamp<LONG>(kStartY + c.dy, 0, kScreenH - fh));
    // The frame keeps its size.
    EXPECT_EQ(seen.frame.xRight - seen.frame.xLeft, fw);
    EXPECT_EQ(seen.frame.yTop - seen.frame.yBottom, fh);
}

INSTANTIATE_TEST_SUITE_P(Drags, MouseDrag,
                         ::testing::Values(DragCase{"AcrossTheScreen", 200, 100},
                                           DragCase{"InPlace", 0, 0},  // still a completed track
                                           DragCase{"PastTheTopRight", 3000, 2000},
                                           DragCase{"PastTheOrigin", -500, -300}),
                         CaseName());

TEST_F(Move, EscDuringMouseTrackCancelsAndChangesNothing) {
    Seen seen;
    hl::Script script;
    script.at(200).press(150, 105);
    script.after(50).move(300, 250);
    script.after(50).key(VK_ESC);
    script.after(50).release(300, 250);
    script.after(100).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ExpectUnmoved(seen);
}

struct KeyCase {
    const char* name;
    USHORT vk;
    USHORT kc;  // modifiers held when the key is released
    bool tracks;
};

class KeyboardMove : public Move, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardMove, OnlyReleaseOfF7WithAltStartsAKeyboardTrack) {
    const KeyCase& c = GetParam();
    Seen afterDown, afterUp;
    hl::Script script;
    // The key-down must not start a track: the arrows and Enter after it do nothing.
    script.at(200).keyDown(c.vk, c.kc);
    script.after(50).key(VK_RIGHT);
    script.after(50).key(VK_ENTER);
    script.after(50).call(Look(afterDown));
    // The release does: three steps right, two up, Enter.
    script.after(50).keyUp(c.vk, c.kc);
    for (int i = 0; i < 3; ++i) script.after(50).key(VK_RIGHT);
    for (int i = 0; i < 2; ++i) script.after(50).key(VK_UP);
    script.after(50).key(VK_ENTER);
    script.after(50).call(Look(afterUp));
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    ExpectUnmoved(afterDown);
    if (c.tracks)
        ExpectMovedTo(afterUp, kStartX + 3 * 8, kStartY + 2 * 8);
    else
        ExpectUnmoved(afterUp);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMove,
    ::testing::Values(KeyCase{"AltF7", VK_F7, KC_ALT, true}, KeyCase{"AltShiftF7", VK_F7, KC_ALT | KC_SHIFT, true},
                      KeyCase{"CtrlAltF7", VK_F7, KC_ALT | KC_CTRL, true}, KeyCase{"F7WithoutAlt", VK_F7, 0, false},
                      KeyCase{"ShiftF7", VK_F7, KC_SHIFT, false}, KeyCase{"AltF6", VK_F6, KC_ALT, false}),
    CaseName());

TEST_F(Move, EscCancelsAKeyboardTrack) {
    Seen seen;
    hl::Script script;
    script.at(200).keyUp(VK_F7, KC_ALT);
    script.after(50).key(VK_RIGHT);
    script.after(50).key(VK_UP);
    script.after(50).key(VK_ESC);
    script.after(50).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ExpectUnmoved(seen);
}

TEST_F(Move, KeyboardTrackStopsAtTheScreenEdge) {
    Seen seen;
    hl::Script script;
    script.at(200).keyUp(VK_F7, KC_ALT);
    for (int i = 0; i < 20; ++i) script.after(20).key(VK_LEFT);  // 160 pixels asked, 100 possible
    for (int i = 0; i < 20; ++i) script.after(20).key(VK_DOWN);
    script.after(20).key(VK_ENTER);
    script.after(50).call(Look(seen));
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    ExpectMovedTo(seen, 0, 0);
}

// A button-1 press that the client handles when the button is already up
// (released before the press message was taken): the track ends at once, but
// within the screen like any other. On a first start the frame's border lies
// just off the screen, so the window comes onto it and the position stored
// is the screen's corner, the same as at the start: no save prompt.
class PressAfterRelease : public ScenarioTest {
protected:
    static void PostPress() { WinPostMsg(hwndClient, WM_BUTTON1DOWN, MPFROM2SHORT(50, 5), 0); }
};

TEST_F(PressAfterRelease, FirstStartMovesOntoTheScreenWithoutAPrompt) {
    ws.writeCookieFile({"A saying"});
    Seen seen;
    hl::Script script;
    script.at(200).call(PostPress);
    script.after(100).call([&seen] {
        seen.frame = tv::test::QueryWindowPlace().frame;
        seen.ptlPos = setCurrent.ptlPos;
        seen.fChanged = setCurrent.fChanged;
    });
    script.after(100).closeRequest();
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    EXPECT_EQ(seen.frame.xLeft, 0);
    EXPECT_EQ(seen.frame.yBottom, 0);
    EXPECT_EQ(seen.ptlPos.x, 0);
    EXPECT_EQ(seen.ptlPos.y, 0);
    EXPECT_EQ(seen.fChanged, 1);  // a completed track
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_FALSE(tv::test::FileExists(ws.profile()));
}

TEST_F(PressAfterRelease, StoredPlaceOffTheScreenIsBroughtOntoIt) {
    ws.writeCookieFile({"A saying"});
    COOKIESETTINGS stored = DefaultRecord();
    stored.ptlPos = {kScreenW - 400, -5};  // mostly shown, past the right edge and below the bottom
    stored.fChanged = 0;
    storeRecord(stored);
    Seen size, seen;
    hl::Script script;
    script.at(100).call([&size] { size.frame = tv::test::QueryWindowPlace().frame; });
    script.at(200).call(PostPress);
    script.after(100).call([&seen] {
        seen.frame = tv::test::QueryWindowPlace().frame;
        seen.ptlPos = setCurrent.ptlPos;
    });
    EXPECT_EQ(tv::test::RunProgram(script), 0);
    const LONG fw = size.frame.xRight - size.frame.xLeft;
    // At start the client area comes just onto the screen; the border stays
    // outside.
    EXPECT_EQ(size.frame.xRight, kScreenW + 1);
    EXPECT_EQ(size.frame.yBottom, -1);
    EXPECT_EQ(seen.frame.xLeft, kScreenW - fw);
    EXPECT_EQ(seen.frame.yBottom, 0);
    EXPECT_EQ(seen.ptlPos.x, kScreenW - fw);
    EXPECT_EQ(seen.ptlPos.y, 0);
}

}  // namespace
}  // namespace scenario
