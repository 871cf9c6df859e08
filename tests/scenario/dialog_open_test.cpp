// Opening the settings dialog from the window: a button-2 press, or the
// second press of a button-1 double click (whose first press is a move).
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
        for (const auto& s : hl::Surfaces())
            if (s.kind == tv::SurfaceKind::Dialog && s.visible) seen.dialogShown = true;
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

}  // namespace
}  // namespace scenario
