// The program on the desktops people run, on the headless backend: a window
// manager or another program moving the window, panels that reserve part of
// the screen, places stored on a larger screen, screen changes, a
// high-resolution screen, partial exposures, the clipboard and the keyboard's
// way to the settings dialog.
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/scenario/scenario.h"
#include "tests/support/prompts.h"

namespace scenario {
namespace {

using tv::ScreenRect;

constexpr LONG kStartX = 100;
constexpr LONG kStartY = 100;

class Desktop : public ScenarioTest {
protected:
    COOKIESETTINGS stored = DefaultRecord();
    void SetUp() override {
        ws.writeCookieFile({"First saying", "Second saying", "Third saying"});
        stored.ptlPos = {kStartX, kStartY};
        stored.fChanged = 0;
        stored.fRandom = 0;
        storeRecord(stored);
    }
    POINTL storedPlace() const {
        auto v = storedValue();
        if (!v || v->size() != sizeof(COOKIESETTINGS)) return {-99999, -99999};
        return tv::test::RecordFromBytes(*v).ptlPos;
    }
};

// After a move made outside, a press at the window's new place reaches the
// client (button 2 opens the dialog), a keyboard track starts there (Enter
// ends it in place instead of moving the window back), and the exit offers
// to save the new place.
TEST_F(Desktop, AMoveMadeOutsideIsFollowedForClicksTracksAndTheExit) {
    bool dialog = false;
    RECTL afterTrack{};
    hl::Script s;
    s.at(1000).desktopMove(400, 300);
    s.after(100).press(450, 310, 2).after(50).release(450, 310, 2);
    s.after(200).call([&] { dialog = DialogShown(); });
    s.after(50).key(VK_ESC).after(200);
    s.keyDown(VK_ALT).key(VK_F7, KC_ALT).keyUp(VK_ALT).after(100).key(VK_ENTER).after(100);
    s.call([&] { afterTrack = tv::test::QueryWindowPlace().frame; });
    s.closeRequest().after(100).answer(MBID_YES);
    EXPECT_EQ(tv::test::RunProgram(s), 0);

    EXPECT_TRUE(dialog);
    EXPECT_EQ(afterTrack.xLeft, 400);
    EXPECT_EQ(afterTrack.yBottom, 300);
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    tv::test::ExpectSavePrompt(hl::MessageBoxes()[0]);
    EXPECT_EQ(storedPlace().x, 400);
    EXPECT_EQ(storedPlace().y, 300);
}

// A window manager that shifts the window when it first shows it: the
// window is where it put it (a click there reaches it, a track starts
// there), but the end asks nothing, as the user moved nothing. A move made
// after that is the user's, and asks.
TEST_F(Desktop, ThePlaceGivenWhenMappedIsNoMoveOfTheUsers) {
    struct Case {
        const char* name;
        bool laterMove;
    } cases[] = {{"OnlyTheMapsPlace", false}, {"AndALaterMove", true}};
    for (const Case& c : cases) {
        storeRecord(stored);
        bool dialog = false;
        RECTL frame{};
        hl::Script s;
        s.at(0).desktopMapPlace(kStartX + 3, kStartY - 5);
        s.at(500).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        s.press(kStartX + 50, kStartY - 5 + 4, 2).after(50).release(kStartX + 50, kStartY - 5 + 4, 2);
        s.after(200).call([&] { dialog = DialogShown(); });
        s.after(50).key(VK_ESC).after(100);
        if (c.laterMove) s.desktopMove(kStartX + 200, kStartY + 100).after(100);
        s.closeRequest().after(100);
        if (c.laterMove) s.answer(MBID_YES);
        EXPECT_EQ(tv::test::RunProgram(s), 0) << c.name;
        EXPECT_EQ(frame.xLeft, kStartX + 3) << c.name;
        EXPECT_EQ(frame.yBottom, kStartY - 5) << c.name;
        EXPECT_TRUE(dialog) << c.name;
        EXPECT_EQ(hl::MessageBoxes().size(), c.laterMove ? 1u : 0u) << c.name;
        EXPECT_EQ(storedPlace().x, c.laterMove ? kStartX + 200 : kStartX) << c.name;
        EXPECT_EQ(storedPlace().y, c.laterMove ? kStartY + 100 : kStartY) << c.name;
    }
}

// A first start puts the client's lower-left corner at the work area's: above
// a bottom panel, right of a left one; without panels at the screen's.
TEST(FirstStart, ClientCornerAtTheWorkAreasLowerLeftCorner) {
    struct Case {
        ScreenRect work;
        LONG frameX, frameY;
    } cases[] = {
        {{0, 0, 0, 0}, -1, -1},        // no panel: the frame's border just off the screen
        {{0, 40, 1024, 728}, -1, 39},  // a bottom panel of 40 rows
        {{60, 0, 964, 768}, 59, -1},   // a panel on the left
        {{0, 0, 1024, 740}, -1, -1},   // a top panel changes nothing at the bottom
    };
    for (const Case& c : cases) {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        hl::Config config;
        config.workArea = c.work;
        RECTL frame{};
        hl::Script s;
        s.at(500).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        EXPECT_EQ(tv::test::RunProgram(s, config), 0);
        EXPECT_EQ(frame.xLeft, c.frameX) << c.work.x << "," << c.work.y;
        EXPECT_EQ(frame.yBottom, c.frameY) << c.work.x << "," << c.work.y;
        // Nothing was changed by the user: nothing is asked, nothing stored.
        EXPECT_TRUE(hl::MessageBoxes().empty());
        EXPECT_FALSE(tv::test::ReadProfileValue(ws.profile()).has_value());
    }
}

// A panel that starts after the program (autostart runs before the panel):
// a window still at its first-start place goes to the same corner of the new
// work area, as if the panel had been there at the start, and the end asks
// nothing for it. Once the user or the desktop has moved it, it stays.
TEST(PanelStartedLater, AWindowAtItsFirstPlaceKeepsAboveThePanel) {
    struct Case {
        const char* name;
        std::function<void(hl::Script&)> before;  // what the user does first
        LONG frameX, frameY;                      // after the panel came
        bool asks;
    } cases[] = {
        {"Untouched", [](hl::Script&) {}, -1, 39, false},
        {"KeyboardTrackCancelled",
         [](hl::Script& s) {
             s.keyDown(VK_ALT).key(VK_F7, KC_ALT).keyUp(VK_ALT).after(50).key(VK_RIGHT).after(50).key(VK_ESC);
         },
         -1, 39, false},
        {"Dragged",
         [](hl::Script& s) {
             s.press(150, 8).after(50).move(250, 58).after(50).move(350, 108).after(50).release(350, 108);
         },
         199, 99, true},
        {"MovedByTheDesktop", [](hl::Script& s) { s.desktopMove(300, 200); }, 300, 200, true},
        // A window manager that reports a passing place while it maps the
        // window, then the one asked for: still the first place.
        {"MovedByTheDesktopAndBack", [](hl::Script& s) { s.desktopMove(0, 747).after(20).desktopMove(-1, -1); }, -1, 39,
         false},
    };
    for (const Case& c : cases) {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        RECTL before{}, after{};
        hl::Script s;
        s.at(500);
        c.before(s);
        s.after(200).call([&] { before = tv::test::QueryWindowPlace().frame; });
        hl::Config panel;
        panel.workArea = {0, 40, 1024, 728};
        s.after(100).screenChange(panel);
        s.after(100).call([&] { after = tv::test::QueryWindowPlace().frame; });
        s.after(100).closeRequest();
        if (c.asks) s.after(200).answer(MBID_NO);
        EXPECT_EQ(tv::test::RunProgram(s), 0) << c.name;
        EXPECT_EQ(after.xLeft, c.frameX) << c.name;
        EXPECT_EQ(after.yBottom, c.frameY) << c.name;
        EXPECT_EQ(after.xRight - after.xLeft, before.xRight - before.xLeft) << c.name;
        EXPECT_EQ(hl::MessageBoxes().size(), c.asks ? 1u : 0u) << c.name;
        EXPECT_FALSE(tv::test::ReadProfileValue(ws.profile()).has_value()) << c.name;
    }
}

// Each new work area puts the untouched window at its corner again: a left
// panel, a bottom one, and none.
TEST(PanelStartedLater, EachNewWorkAreaGivesTheSameCorner) {
    struct Step {
        ScreenRect work;
        LONG frameX, frameY;
    } steps[] = {
        {{60, 0, 964, 768}, 59, -1},
        {{60, 30, 964, 738}, 59, 29},
        {{0, 0, 1024, 768}, -1, -1},
    };
    tv::test::Workspace ws;
    ws.writeCookieFile({"A saying"});
    std::vector<RECTL> seen(std::size(steps));
    hl::Script s;
    s.at(500);
    for (size_t i = 0; i < std::size(steps); ++i) {
        hl::Config config;
        config.workArea = steps[i].work;
        s.after(100).screenChange(config);
        s.after(100).call([&seen, i] { seen[i] = tv::test::QueryWindowPlace().frame; });
    }
    s.after(100).closeRequest();
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(seen[i].xLeft, steps[i].frameX) << i;
        EXPECT_EQ(seen[i].yBottom, steps[i].frameY) << i;
    }
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

// A place from the stored record stays where it is when a panel comes, even
// the record's (0, 0) that the panel then covers in part.
TEST_F(Desktop, AStoredPlaceStaysWhenAPanelComes) {
    for (POINTL place : {POINTL{kStartX, kStartY}, POINTL{0, 0}}) {
        stored.ptlPos = place;
        storeRecord(stored);
        RECTL frame{};
        hl::Script s;
        hl::Config panel;
        panel.workArea = {0, 40, 1024, 728};
        s.at(500).screenChange(panel);
        s.after(100).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        s.after(100).closeRequest();
        EXPECT_EQ(tv::test::RunProgram(s), 0);
        EXPECT_EQ(frame.xLeft, place.x);
        EXPECT_EQ(frame.yBottom, place.y);
        EXPECT_TRUE(hl::MessageBoxes().empty()) << place.x;
    }
}

// A place stored on a larger screen: a window mostly off every monitor comes
// wholly into the nearest monitor's work area; one mostly on the screen
// stays. The stored record is left as it was.
TEST_F(Desktop, AStoredPlaceOffEveryMonitorIsBroughtBack) {
    struct Case {
        POINTL stored;
        bool rescued;
    } cases[] = {
        {{1800, 1000}, true},  // the far corner of 1920 x 1080
        {{-3000, 200}, true},
        {{980, 100}, true},   // a sliver at the right edge
        {{300, 100}, false},  // all of it shows
    };
    for (const Case& c : cases) {
        stored.ptlPos = c.stored;
        storeRecord(stored);
        hl::Config config(1024, 600);
        config.workArea = {0, 30, 1024, 570};
        RECTL frame{};
        hl::Script s;
        s.at(500).call([&] { frame = tv::test::QueryWindowPlace().frame; });
        s.after(100).closeRequest();
        EXPECT_EQ(tv::test::RunProgram(s, config), 0);
        if (c.rescued) {
            EXPECT_GE(frame.xLeft, 0) << c.stored.x;
            EXPECT_GE(frame.yBottom, 30) << c.stored.x;
            EXPECT_LE(frame.xRight, 1024) << c.stored.x;
            EXPECT_LE(frame.yTop, 600) << c.stored.x;
        } else {
            EXPECT_EQ(frame.xLeft, c.stored.x);
            EXPECT_EQ(frame.yBottom, c.stored.y);
        }
        EXPECT_TRUE(hl::MessageBoxes().empty()) << c.stored.x;
        EXPECT_EQ(storedPlace().x, c.stored.x);
        EXPECT_EQ(storedPlace().y, c.stored.y);
    }
}

// The screen shrinks under a window near its far corner: the window comes
// back onto the smaller screen; the record changes only if the user says so.
TEST_F(Desktop, AScreenChangeBringsTheWindowBackOntoTheScreen) {
    stored.ptlPos = {900, 700};
    storeRecord(stored);
    RECTL frame{};
    hl::Script s;
    s.at(1000).screenChange(hl::Config(800, 600));
    s.after(100).call([&] { frame = tv::test::QueryWindowPlace().frame; });
    s.after(100).closeRequest().after(100).answer(MBID_NO);
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    EXPECT_GE(frame.xLeft, 0);
    EXPECT_GE(frame.yBottom, 0);
    EXPECT_LE(frame.xRight, 800);
    EXPECT_LE(frame.yTop, 600);
    EXPECT_EQ(storedPlace().x, 900);
    EXPECT_EQ(storedPlace().y, 700);
}

// At 192 dpi the text, and so the client, is twice as large; the border is
// two pixels.
TEST(HighResolution, TextClientAndBorderScaleWithTheResolution) {
    struct Size {
        LONG clientW, clientH, border;
    };
    auto run = [](int dpi) {
        tv::test::Workspace ws;
        ws.writeCookieFile({"A saying"});
        hl::Config config(2048, 1536);
        config.dpi = dpi;
        tv::test::WindowPlace place{};
        hl::Script s;
        s.at(500).call([&] { place = tv::test::QueryWindowPlace(); });
        EXPECT_EQ(tv::test::RunProgram(s, config), 0);
        return Size{place.client.xRight - place.client.xLeft, place.client.yTop - place.client.yBottom,
                    place.client.xLeft - place.frame.xLeft};
    };
    Size low = run(96), high = run(192);
    EXPECT_EQ(low.border, 1);
    EXPECT_EQ(high.border, 2);
    EXPECT_GE(high.clientW, low.clientW * 18 / 10);
    EXPECT_LE(high.clientW, low.clientW * 22 / 10);
    EXPECT_GE(high.clientH, low.clientH * 18 / 10);
}

// The desktop's resolution changes from 96 to 192 dpi while the program runs
// and back: the client takes the height of one line of the new font (as a
// start at that resolution gives it), a width near a start's, and keeps its
// lower-left corner; one
// near the screen's right edge moves just far enough for its text to stay
// on the screen. Neither asks to be saved at the end, and the record keeps
// the stored place.
TEST_F(Desktop, AChangeOfResolutionSizesTheWindowAsAStartThereWould) {
    const hl::Config screen(2048, 1536);
    auto clientOf = [](const tv::test::WindowPlace& p) {
        return POINTL{p.client.xRight - p.client.xLeft, p.client.yTop - p.client.yBottom};
    };
    POINTL started{};
    {
        hl::Config at192 = screen;
        at192.dpi = 192;
        hl::Script s;
        s.at(500).call([&] { started = clientOf(tv::test::QueryWindowPlace()); });
        EXPECT_EQ(tv::test::RunProgram(s, at192), 0);
    }
    for (const LONG x : {LONG(kStartX), LONG(1500)}) {
        stored.ptlPos = {x, kStartY};
        storeRecord(stored);
        tv::test::WindowPlace low{}, high{}, back{};
        hl::Script s;
        s.at(500).call([&] { low = tv::test::QueryWindowPlace(); });
        s.after(100).resolutionChange(192);
        s.after(100).call([&] { high = tv::test::QueryWindowPlace(); });
        s.after(100).resolutionChange(96);
        s.after(100).call([&] { back = tv::test::QueryWindowPlace(); });
        s.after(100).closeRequest();
        EXPECT_EQ(tv::test::RunProgram(s, screen), 0) << x;
        EXPECT_EQ(clientOf(high).y, started.y) << x;
        // The width follows the text's width in the new font, to within a
        // hundredth of the sample line (hinting differs between the sizes).
        EXPECT_NEAR(clientOf(high).x, started.x, started.x / 100) << x;
        EXPECT_EQ(high.client.xLeft - high.frame.xLeft, 2) << x;  // the border at 2x
        EXPECT_EQ(high.frame.yBottom, kStartY) << x;
        if (x == kStartX)
            EXPECT_EQ(high.frame.xLeft, kStartX);
        else
            EXPECT_EQ(high.client.xRight, screen.screenWidth) << "moved just far enough";
        EXPECT_EQ(clientOf(back).x, clientOf(low).x) << x;
        EXPECT_EQ(clientOf(back).y, clientOf(low).y) << x;
        EXPECT_TRUE(hl::MessageBoxes().empty()) << x;
        EXPECT_EQ(storedPlace().x, x);
        EXPECT_EQ(storedPlace().y, kStartY);
    }
}

// A window that covered the left part of the client goes away: only that part
// is painted again (with a new saying); the rest keeps its pixels.
TEST_F(Desktop, APartialExposureRepaintsOnlyThatPart) {
    // Sayings that reach the client's edges, each unlike the next.
    ws.writeCookieFile({std::string(66, 'M'), std::string(66, 'o'), std::string(66, 'W')});
    tv::Canvas before, after;
    size_t textsBefore = 0, textsAfter = 0;
    auto grab = [](tv::Canvas& into) {
        for (const auto& s : hl::Surfaces())
            if (s.kind == tv::SurfaceKind::Main)
                if (const tv::Canvas* c = hl::SurfacePixels(s.id)) into = *c;
    };
    hl::Script s;
    s.at(10500).call([&] {  // after the first tick, each paint shows the next saying
        grab(before);
        textsBefore = tv::test::TextsDrawnIn(hwndClient).size();
    });
    s.after(10).expose(0, 0, 60, 200);
    s.after(10).call([&] {
        grab(after);
        textsAfter = tv::test::TextsDrawnIn(hwndClient).size();
    });
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    ASSERT_GT(before.width(), 120);
    ASSERT_EQ(before.width(), after.width());
    EXPECT_EQ(textsAfter, textsBefore + 1);  // one new saying, drawn into the part
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.at(x, y) != after.at(x, y)) ++(x < 60 ? changedInside : changedOutside);
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
}

// Ctrl+C and Ctrl+Insert copy the saying the window shows; in the save prompt
// they copy its text.
TEST_F(Desktop, CopyTakesTheSayingAndTheMessageBoxText) {
    std::string byCtrlC, byCtrlInsert, shown, fromBox;
    hl::Script s;
    auto ctrlChar = [&s](USHORT ch) {
        hl::Script::Step st;
        st.time = s.steps.back().time + 20;
        st.event.type = tv::InputEvent::Type::Key;
        st.event.kc = KC_CHAR | KC_CTRL;
        st.event.ch = ch;
        s.steps.push_back(st);
        st.event.kc |= KC_KEYUP;
        s.steps.push_back(st);
        s.at(st.time + 20);
    };
    s.at(11000).call([&] {
        auto texts = tv::test::TextsDrawnIn(hwndClient);
        shown = texts.empty() ? "" : texts.back().text;
    });
    ctrlChar('c');
    s.call([&] { byCtrlC = hl::CopiedText(); });
    s.call([] { hl::SetClipboardText(""); });
    s.key(VK_INSERT, KC_CTRL).after(20);
    s.call([&] { byCtrlInsert = hl::CopiedText(); });
    s.after(20).desktopMove(300, 300);  // so that the end asks
    s.after(20).closeRequest().after(100);
    ctrlChar('c');
    s.call([&] { fromBox = hl::CopiedText(); });
    s.answer(MBID_NO);
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(byCtrlC, shown);
    EXPECT_EQ(byCtrlInsert, shown);
    EXPECT_EQ(fromBox, tv::test::kSavePrompt);
}

// The context-menu key and Shift+F10 open the settings dialog like a press of
// button 2; F10 alone does not.
TEST_F(Desktop, ContextMenuKeyAndShiftF10OpenTheDialog) {
    struct Case {
        const char* name;
        bool contextKey;
        USHORT mods;
        bool opens;
    } cases[] = {
        {"ContextMenuKey", true, 0, true},
        {"ShiftF10", false, KC_SHIFT, true},
        {"F10", false, 0, false},
        {"CtrlShiftF10", false, KC_SHIFT | KC_CTRL, false},
    };
    for (const Case& c : cases) {
        bool dialog = false;
        hl::Script s;
        s.at(1000);
        if (c.contextKey) {
            hl::Script::Step st;
            st.time = 1000;
            st.event.type = tv::InputEvent::Type::ContextMenu;
            s.steps.push_back(st);
        } else {
            s.key(VK_F10, c.mods);
        }
        s.at(1300).call([&] { dialog = DialogShown(); });
        s.after(20).key(VK_ESC);
        EXPECT_EQ(tv::test::RunProgram(s), 0);
        EXPECT_EQ(dialog, c.opens) << c.name;
    }
}

}  // namespace
}  // namespace scenario
