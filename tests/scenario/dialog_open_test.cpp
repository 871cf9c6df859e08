// Opening the settings dialog from the window: a button-2 press, or the
// second press of a button-1 double click (whose first press is a move).
#include <algorithm>

#include "tests/scenario/scenario.h"

namespace scenario {
namespace {

struct DuringDialog {
    bool dialogShown = false;
    Bytes beforeDlg;
    Bytes current;
    POINTL ptlPos{};
};

std::function<void()> Look(DuringDialog& seen) {
    return [&seen] {
        if (DialogShown()) seen.dialogShown = true;
        seen.beforeDlg = tv::test::RecordBytes(setBeforeDlg);
        seen.current = tv::test::RecordBytes(setCurrent);
        seen.ptlPos = setCurrent.ptlPos;
    };
}

class OpenDialog : public ScenarioTest {
protected:
    COOKIESETTINGS stored = DefaultRecord();
    void SetUp() override {
        ws.writeCookieFile({"A saying"});
        stored.ptlPos = {100, 100};
        stored.fChanged = 0;
        storeRecord(stored);
    }
};

TEST_F(OpenDialog, ButtonTwoPressOpensItAndTheTimerGoesOn) {
    DuringDialog seen;
    hl::Script script;
    script.at(2000).press(150, 105, 2);
    script.after(10000).call(Look(seen));  // a tick falls while the dialog is up
    script.after(100).quitSignal();        // ends the dialog, then the program
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_TRUE(seen.dialogShown);
    EXPECT_EQ(seen.beforeDlg, tv::test::RecordBytes(stored));
    EXPECT_EQ(seen.current, tv::test::RecordBytes(stored));
    bool tickedDuringDialog = false;
    for (const auto& t : tv::test::TextsDrawnIn(hwndClient)) tickedDuringDialog |= t.time == 10000;
    EXPECT_TRUE(tickedDuringDialog);
    EXPECT_TRUE(hl::MessageBoxes().empty());  // nothing changed: no prompt
}

TEST_F(OpenDialog, DoubleClickMovesInPlaceFirstThenOpensIt) {
    DuringDialog seen;
    hl::Script script;
    script.at(2000).doubleClick(150, 105);
    script.after(100).call(Look(seen));
    script.after(100).quitSignal();
    EXPECT_EQ(tv::test::RunProgram(script), 0);

    EXPECT_TRUE(seen.dialogShown);
    // The first press was a completed track that ended where it began.
    EXPECT_EQ(seen.ptlPos.x, 100);
    EXPECT_EQ(seen.ptlPos.y, 100);
    COOKIESETTINGS marked = stored;
    marked.fChanged = 1;
    EXPECT_EQ(seen.beforeDlg, tv::test::RecordBytes(marked));
    EXPECT_TRUE(hl::MessageBoxes().empty());  // fChanged alone is no change
}

// Where the dialog stands: its frame at (32, 32) dialog units from the
// work area's lower-left corner, in the dialog units of the system font
// (a quarter and an eighth of its character cell), wherever the main window
// is on one monitor, and kept within the part of the screen that panels
// leave free.
struct PlaceCase {
    const char* name;
    int screenW, screenH;
    bool stored;  // false: a first start, the window at the screen's corner
    POINTL mainAt;
    tv::ScreenRect work{};  // w == 0: the whole screen
};

struct DialogPlace {
    RECTL frame{};
    RECTL background{};  // item 1: the template's whole area, at (0, 0) in the frame
    RECTL main{};
};

RECTL OnScreen(HWND hwnd) {
    RECTL r{};
    WinQueryWindowRect(hwnd, &r);
    WinMapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINTL*>(&r), 2);
    return r;
}

// The character cell the dialog units came from: item 1 is 261 x 143 units.
LONG CellFrom(LONG pixels, LONG units, LONG div) {
    for (LONG cell = 1; cell < 200; ++cell)
        if (units * cell / div == pixels) return cell;
    return 0;
}

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class DialogPlacement : public ScenarioTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(DialogPlacement, FrameStandsAtTheTemplatesPlaceOnTheDesktop) {
    const PlaceCase& c = GetParam();
    ws.writeCookieFile({"A saying"});
    if (c.stored) {
        COOKIESETTINGS stored = DefaultRecord();
        stored.ptlPos = c.mainAt;
        stored.fChanged = 0;
        storeRecord(stored);
    }
    DialogPlace seen;
    hl::Script script;
    script.at(1000).press(c.mainAt.x + 40, c.mainAt.y + 6, 2);
    script.after(100).call([&seen] {
        const HWND dlg = WinQueryWindow(WinQueryFocus(HWND_DESKTOP, FALSE), QW_PARENT, FALSE);
        seen.frame = OnScreen(dlg);
        seen.background = OnScreen(WinWindowFromID(dlg, 0xFFFF));
        seen.main = tv::test::QueryWindowPlace().frame;
    });
    hl::Config config(c.screenW, c.screenH);
    config.workArea = c.work;
    EXPECT_EQ(tv::test::RunProgram(script, config), 0);

    const LONG cw = CellFrom(seen.background.xRight - seen.background.xLeft, 261, 4);
    const LONG ch = CellFrom(seen.background.yTop - seen.background.yBottom, 143, 8);
    ASSERT_GT(cw, 0);
    ASSERT_GT(ch, 0);
    const LONG w = seen.frame.xRight - seen.frame.xLeft, h = seen.frame.yTop - seen.frame.yBottom;
    // A work area too small for the dialog is taken for an absurd one: the
    // monitor serves instead.
    const bool fits = c.work.w >= w && c.work.h >= h;
    const tv::ScreenRect a = fits ? c.work : tv::ScreenRect{0, 0, c.screenW, c.screenH};
    EXPECT_EQ(seen.frame.xLeft, std::clamp<LONG>(a.x + 32 * cw / 4, a.x, std::max<LONG>(a.x, a.x + a.w - w)));
    EXPECT_EQ(seen.frame.yBottom, std::clamp<LONG>(a.y + 32 * ch / 8, a.y, std::max<LONG>(a.y, a.y + a.h - h)));
    if (fits) {
        EXPECT_GE(seen.frame.yBottom, c.work.y) << "under the panel";
    }
    if (!c.stored && 32 * ch / 8 + h <= c.screenH) {
        EXPECT_GE(seen.frame.yBottom, seen.main.yTop) << "the window at the corner is hidden by the dialog";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DialogPlacement,
    ::testing::Values(PlaceCase{"FirstStart", 1024, 768, false, {0, 0}},
                      PlaceCase{"MainWindowElsewhere", 1024, 768, true, {500, 600}},
                      PlaceCase{"SmallScreen", 640, 480, true, {100, 100}},
                      PlaceCase{"ScreenSmallerThanTheDialog", 300, 200, false, {0, 0}},
                      // Panels: one at the bottom taller than the template's place, one at the left.
                      PlaceCase{"AboveATallBottomPanel", 1024, 768, true, {300, 300}, {0, 120, 1024, 648}},
                      PlaceCase{"BesideALeftPanel", 1024, 768, true, {300, 300}, {200, 0, 824, 768}},
                      PlaceCase{"SmallWorkArea", 640, 480, true, {300, 300}, {0, 300, 640, 180}}),
    CaseName());

}  // namespace
}  // namespace scenario
