// The dialog manager and the controls on the headless backend, with the
// program's real template and a dialog procedure of the test's own: layout,
// focus and keyboard movement, clicks, commands, results and ending.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/display/headless/headless.h"
#include "platform/look/look.h"
#include "platform/window/window.h"
#include "resources/dialog_template.h"
#include "resources/ids.h"

namespace {

using tv::headless::Script;

// One WM_COMMAND as it arrived. mp2 is kept whole; its low word tells the source, which the button
// test compares with CMDSRC_PUSHBUTTON.
struct Command {
    USHORT id;
    MPARAM mp2;
};

// What the test's dialog procedure saw and does.
struct DlgLog {
    // In order of arrival, including the command that ended the dialog.
    std::vector<Command> commands;
    bool initTrue = false;  // WM_INITDLG result
    MPARAM initParams = 0;
    // Filled at WM_INITDLG and not cleared when the dialog ends, so users of it ask whether the
    // window still exists or shows. It stays 0 when g_defaultProc is set, because TestDlgProc does
    // not run then.
    HWND dlg = 0;
} g_dlg;

// SetUp puts 0xEEEE back, so a run in which WinDlgBox did not return cannot pass for one with
// result 0.
USHORT g_result = 0xEEEE;  // what WinDlgBox returned
int g_timerTicks = 0;
int g_ticksWhileOpen = 0;
// Raised once for each program loop that ended; after SetUp and one run it must be 1.
int g_quitsSeen = 0;
bool g_defaultProc = false;  // run the dialog with WinDefDlgProc alone

// OK, Cancel and Close end the dialog with 1, 0 and 7, three different results that show which
// button did it. Other commands, such as those of Move and Find File, are recorded and leave the
// dialog open.
MRESULT TestDlgProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        g_dlg.dlg = hwnd;
        g_dlg.initParams = mp2;
        // The limits of 80 and 10 characters are the ones
        // EntryFieldsKeepTheirLimitsAndQueriesAreCut types against.
        WinSendDlgItemMsg(hwnd, IDC_FILENAME, EM_SETTEXTLIMIT, MPFROMSHORT(80), 0);
        WinSendDlgItemMsg(hwnd, IDC_REFRESH, EM_SETTEXTLIMIT, MPFROMSHORT(10), 0);
        // Later tests build on this text: "5" typed in front of it gives "510".
        WinSetDlgItemText(hwnd, IDC_REFRESH, "10");
        // One button of each radio pair starts checked, so that a test can see the other one take
        // over and the other pair stay.
        WinSendDlgItemMsg(hwnd, IDC_RANDOM, BM_SETCHECK, MPFROMSHORT(1), 0);
        WinSendDlgItemMsg(hwnd, IDC_SECONDS, BM_SETCHECK, MPFROMSHORT(1), 0);
        // The focus is moved just when the procedure also answers TRUE, which tells the dialog
        // manager to leave the focus where it is.
        if (g_dlg.initTrue) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, IDC_REFRESH));
        return MRFROMSHORT(g_dlg.initTrue);
    case WM_COMMAND: {
        const USHORT id = SHORT1FROMMP(mp1);
        g_dlg.commands.push_back({id, mp2});
        if (id == IDC_OK) WinDismissDlg(hwnd, 1);
        if (id == IDC_CANCEL) WinDismissDlg(hwnd, 0);
        if (id == IDC_CLOSE) WinDismissDlg(hwnd, 7);
        return 0;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The owner of the dialog. WinDlgBox returns when the dialog has ended, so during that time this
// procedure is entered again, for the timer and for paints, while its button case is still
// waiting.
MRESULT ClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_BUTTON2DOWN:
        g_result = WinDlgBox(HWND_DESKTOP, hwnd, g_defaultProc ? WinDefDlgProc : TestDlgProc, 0, IDD_SETTINGS,
                             reinterpret_cast<PVOID>(0x1234));
        return 0;
    case WM_TIMER:
        ++g_timerTicks;
        // Ticks from before the dialog opened or after it closed do not count here, since the
        // handle is then 0 or no longer a showing window.
        if (g_dlg.dlg && tv::IsWindowShowing(g_dlg.dlg)) ++g_ticksWhileOpen;
        return 0;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        GpiErase(hps);
        WinEndPaint(hps);
        return 0;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A point inside a window, in screen coordinates.
struct Pt {
    int x, y;
};

// A test writes a script, lets RunProgram play it through a whole session and then checks what was
// noted. What concerns the open dialog has to be noted in the script's call steps, because its
// windows are gone when RunProgram returns. The members are public because the cases of the button
// test call At through a DialogManager reference, which protected access would not allow from a
// derived test class.
class DialogManager : public ::testing::Test {
public:
    // Also called between two runs in one test, to start the next with empty logs and counters.
    // Settings such as g_dlg.initTrue and g_defaultProc must therefore be made after it.
    void SetUp() override {
        tv::headless::Enable();
        g_dlg = DlgLog{};
        g_result = 0xEEEE;
        g_timerTicks = g_ticksWhileOpen = g_quitsSeen = 0;
        g_defaultProc = false;
    }
    // There is no WinTerminate here because RunProgram ends its own session.
    void TearDown() override { tv::headless::Disable(); }

    // The client's area: 300 x 40 at (300, 300); button 2 there opens the dialog.
    static constexpr Pt kClient{450, 320};

    // Runs the little program with the script; `during` runs in a call step
    // 100 ms after the dialog opened, with the dialog window.
    void RunProgram(Script script) {
        // The script is in place before the session starts, as its times count from early in the
        // run.
        tv::headless::SetScript(std::move(script));
        hab_ = WinInitialize(0);
        WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "DlgTestClient", ClientProc, 0, 0));
        ULONG flags = FCF_BORDER | FCF_TASKLIST;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DlgTestClient", nullptr, 0, 0, 0, &client);
        ASSERT_NE(frame, 0u);
        // The frame was created hidden and is shown here at its final place. With the border of
        // one pixel the client begins at 300 and is 300 by 40, which puts kClient, (450, 320), in
        // its middle.
        WinSetWindowPos(frame, 0, 299, 299, 302, 42, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        WinStartTimer(hab_, client, 1, 1000);
        client_ = client;
        QMSG q;
        while (WinGetMsg(hab_, &q, 0, 0, 0)) WinDispatchMsg(hab_, &q);
        // Reached when WinGetMsg has returned FALSE, that is, on WM_QUIT.
        ++g_quitsSeen;
        WinTerminate(hab_);
    }

    // The start of nearly every script: button 2 opens the dialog after a second, and 100 ms later
    // the steps a test appends begin.
    static Script Open() {
        Script s;
        s.at(1000).click(kClient.x, kClient.y, 2).after(100);
        return s;
    }

    // Screen rectangles of the controls, found once from a first run.
    static std::map<USHORT, RECTL>& Rects() {
        // Shared by the tests of one process. The rectangles stay valid because the dialog opens
        // at the template's place in each run.
        static std::map<USHORT, RECTL> r;
        return r;
    }
    // The first call runs the whole program and then SetUp, which wipes the log and the flags.
    // Call it before setting either, and not from within a script step.
    RECTL RectOf(USHORT id) {
        if (Rects().empty()) {
            Script s = Open();
            s.call([] {
                for (HWND h : tv::WindowChildren(g_dlg.dlg)) {
                    RECTL rc{};
                    WinQueryWindowRect(h, &rc);
                    // A RECTL has the layout of two points, lower-left and upper-right, so one
                    // call with a count of 2 maps both corners.
                    WinMapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINTL*>(&rc), 2);
                    Rects()[tv::WindowId(h)] = rc;
                }
            });
            RunProgram(s);
            SetUp();
        }
        // An id without a control makes at() throw, which fails the test instead of clicking at a
        // made-up place.
        return Rects().at(id);
    }
    // The middle of the control: edges 100 and 151 give 125, as the half is dropped.
    Pt At(USHORT id) {
        const RECTL r = RectOf(id);
        return {int(r.xLeft + r.xRight) / 2, int(r.yBottom + r.yTop) / 2};
    }

    static USHORT FocusId() { return tv::WindowId(tv::FocusWindow()); }
    static USHORT Check(USHORT id) { return SHORT1FROMMR(WinSendDlgItemMsg(g_dlg.dlg, id, BM_QUERYCHECK, 0, 0)); }
    // Cut to what fits the buffer, 199 characters and the NUL, well above the limits of both
    // fields.
    static std::string Text(USHORT id) {
        CHAR buf[200];
        WinQueryDlgItemText(g_dlg.dlg, id, sizeof buf, buf);
        return buf;
    }

    HAB hab_ = 0;
    HWND client_ = 0;
};

TEST_F(DialogManager, BuildsTheTemplateInDialogUnits) {
    Script s = Open();
    struct Seen {
        size_t children = 0;
        RECTL frame{}, ok{}, panel{};
        int border = 0, cw = 0, ch = 0;
        int edgeDark = 0;  // dark outer ring pixels along the left edge's middle
        ULONG frameStyle = 0;
        bool visible = false;
        std::vector<tv::headless::SurfaceInfo> surfaces;
    } seen;
    // Everything is copied out here, while the dialog is open; the expectations run after its
    // windows have been destroyed.
    s.call([&] {
        seen.children = tv::WindowChildren(g_dlg.dlg).size();
        tv::WindowRect(g_dlg.dlg, &seen.frame);
        tv::WindowRect(WinWindowFromID(g_dlg.dlg, IDC_OK), &seen.ok);
        // The panel is picked by its position among the children, so a change in their order
        // changes what is measured here.
        tv::WindowRect(tv::WindowChildren(g_dlg.dlg).at(2), &seen.panel);
        seen.border = tv::FrameBorderWidth(FS_DLGBORDER);
        seen.cw = tv::SystemFont()->averageCharWidth();
        seen.ch = tv::SystemFont()->height();
        seen.frameStyle = tv::WindowStyle(g_dlg.dlg);
        seen.visible = tv::IsWindowShowing(g_dlg.dlg);
        seen.surfaces = tv::headless::Surfaces();
        for (const auto& sf : seen.surfaces)
            if (sf.kind == tv::SurfaceKind::Dialog && sf.visible)
                if (const tv::Canvas* px = tv::headless::SurfacePixels(sf.id))
                    for (int x = 0; x < 10; ++x)
                        seen.edgeDark += px->at(x, px->height() / 2) == tv::look::Colors().darkShadow;
    });
    RunProgram(s);

    EXPECT_EQ(seen.children, 23u);
    EXPECT_TRUE(seen.visible);
    // The visible bit is masked out because it belongs to the moment of the query, when the dialog
    // is already shown.
    EXPECT_EQ(seen.frameStyle & ~WS_VISIBLE, 0x14000080u);
    // Frame: 261 x 143 units, its border included; children placed from the
    // frame's lower-left corner, not from inside the border.
    EXPECT_EQ(seen.frame.xRight - seen.frame.xLeft, 261 * seen.cw / 4);
    // A unit is a quarter of the average character width across and an eighth of the font height
    // up. With a font 6 wide and 16 high the frame would be 261 * 6 / 4 = 391 by 143 * 16 / 8 =
    // 286 pixels.
    EXPECT_EQ(seen.frame.yTop - seen.frame.yBottom, 143 * seen.ch / 8);
    EXPECT_EQ(seen.ok.xLeft, 17 * seen.cw / 4);
    EXPECT_EQ(seen.ok.yBottom, 7 * seen.ch / 8);
    // The right edge is multiplied out as a whole, 17 + 38 = 55 units, so that rounding happens
    // once and not for place and width apart.
    EXPECT_EQ(seen.ok.xRight, 55 * seen.cw / 4);
    EXPECT_EQ(seen.ok.yTop, 20 * seen.ch / 8);
    EXPECT_EQ(seen.panel.xLeft, 4 * seen.cw / 4);
    // The background items reach under the border, which stays drawn over them.
    EXPECT_EQ(seen.edgeDark, 1);
    // At the template's place, (32, 32) units from the desktop's lower-left
    // corner whatever the owner's place, as a dialog surface.
    EXPECT_EQ(seen.frame.xLeft, 32 * seen.cw / 4);
    EXPECT_EQ(seen.frame.yBottom, 32 * seen.ch / 8);
    int dialogs = 0;
    for (const auto& sf : seen.surfaces)
        if (sf.kind == tv::SurfaceKind::Dialog && sf.visible) {
            ++dialogs;
            EXPECT_EQ(sf.rect.x, seen.frame.xLeft);
            EXPECT_EQ(sf.rect.w, seen.frame.xRight - seen.frame.xLeft);
        }
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(g_dlg.initParams, 0x1234u) << "WM_INITDLG carries the creation parameters";
    EXPECT_EQ(g_result, 0) << "ended by the quit request at the end of the script";
}

TEST_F(DialogManager, ArrowsMoveWithinAGroupAndSelectRadioButtons) {
    struct Snap {
        USHORT focus, random, sequential, seconds, minutes;
    };
    // One entry for each call of snap below, in script order; the indexes in the expectations
    // refer to that order.
    std::vector<Snap> snaps;
    auto snap = [&] {
        snaps.push_back({FocusId(), Check(IDC_RANDOM), Check(IDC_SEQUENTIAL), Check(IDC_SECONDS), Check(IDC_MINUTES)});
    };
    std::string fieldAfterLeft;
    Script s = Open();
    // The Tab counts in this file start at the name field: three lead to Random, five to the
    // Refresh field, eight to OK, ten to Move and eleven to Close.
    s.key(VK_TAB).key(VK_TAB).key(VK_TAB).call(snap);             // Random
    s.after(10).key(VK_RIGHT).call(snap);                         // Sequential, selected
    s.after(10).key(VK_RIGHT).call(snap);                         // wraps to Random within the pair
    s.after(10).key(VK_TAB).key(VK_TAB).key(VK_DOWN).call(snap);  // Refresh field, then seconds
    // Up returns from the seconds button to the field. There Left belongs to the field's own
    // editing, so the focus must not move on.
    s.after(10).key(VK_UP).key(VK_LEFT).call([&] {                // Left stays in the field
        snap();
        CHAR b[16];
        WinQueryDlgItemText(g_dlg.dlg, IDC_REFRESH, sizeof b, b);
        fieldAfterLeft = b;
    });
    // If the old text were still selected, the 5 would replace it and leave "5"; "510" shows the
    // caret standing before the 1.
    s.after(10).type("5").call([&] { fieldAfterLeft += "|" + Text(IDC_REFRESH); });
    // Three Tabs go from the Refresh field to OK; the two Rights then pass over Cancel to Move.
    s.after(10).key(VK_TAB).key(VK_TAB).key(VK_TAB).key(VK_RIGHT).key(VK_RIGHT).call(snap);  // OK -> Move
    RunProgram(s);
    ASSERT_EQ(snaps.size(), 6u);
    EXPECT_EQ(snaps[0].focus, IDC_RANDOM);
    EXPECT_EQ(snaps[1].focus, IDC_SEQUENTIAL);
    EXPECT_EQ(snaps[1].random, 0);
    EXPECT_EQ(snaps[1].sequential, 1);
    EXPECT_EQ(snaps[1].seconds, 1) << "the other pair stays";
    EXPECT_EQ(snaps[2].focus, IDC_RANDOM);
    EXPECT_EQ(snaps[2].random, 1);
    EXPECT_EQ(snaps[3].focus, IDC_SECONDS);
    EXPECT_EQ(snaps[3].seconds, 1);
    EXPECT_EQ(snaps[4].focus, IDC_REFRESH);
    EXPECT_EQ(fieldAfterLeft, "10|510") << "Left moved the caret (out of the selection), not the focus";
    EXPECT_EQ(snaps[5].focus, IDC_MOVE);
}

TEST_F(DialogManager, ClicksCheckRadioButtonsPerGroupAndToggleTheCheckBox) {
    struct Snap {
        USHORT reverse, random, sequential, seconds, minutes, focus;
    };
    std::vector<Snap> snaps;
    auto snap = [&] {
        snaps.push_back({Check(IDC_REVERSE), Check(IDC_RANDOM), Check(IDC_SEQUENTIAL), Check(IDC_SECONDS),
                         Check(IDC_MINUTES), FocusId()});
    };
    // The places are looked up before the script is run, since the first lookup plays a program of
    // its own.
    const Pt seq = At(IDC_SEQUENTIAL), min = At(IDC_MINUTES), rev = At(IDC_REVERSE);
    Script s = Open();
    s.click(seq.x, seq.y).call(snap);
    s.after(10).click(min.x, min.y).call(snap);
    s.after(10).click(rev.x, rev.y).call(snap);
    // No mouse is needed here because the click before it left the focus on the check box.
    s.after(10).key(VK_SPACE).call(snap);
    // The box is off at this point, so a release that wrongly counted as a click would show as 1.
    s.after(10).press(rev.x, rev.y).move(rev.x + 400, rev.y).release(rev.x + 400, rev.y).call(snap);
    RunProgram(s);
    ASSERT_EQ(snaps.size(), 5u);
    // reverse random sequential seconds minutes
    EXPECT_EQ(snaps[0].random, 0);
    EXPECT_EQ(snaps[0].sequential, 1);
    EXPECT_EQ(snaps[0].seconds, 1);
    EXPECT_EQ(snaps[0].minutes, 0);
    EXPECT_EQ(snaps[0].focus, IDC_SEQUENTIAL) << "a click gives the focus";
    EXPECT_EQ(snaps[1].sequential, 1);
    EXPECT_EQ(snaps[1].seconds, 0);
    EXPECT_EQ(snaps[1].minutes, 1);
    EXPECT_EQ(snaps[2].reverse, 1);
    EXPECT_EQ(snaps[3].reverse, 0) << "Space toggles the focused check box";
    EXPECT_EQ(snaps[4].reverse, 0) << "released outside: no click";
}

TEST_F(DialogManager, ButtonsSendCommandsAndTheResultComesBack) {
    struct Case {
        const char* what;
        // Appends the case's steps to a script that has already opened the dialog; the test object
        // is passed for its At.
        std::function<void(Script&, DialogManager&)> act;
        std::vector<USHORT> commands;
        USHORT result;
    };
    const std::vector<Case> cases = {
        {"click OK", [](Script& s, DialogManager& t) { s.click(t.At(IDC_OK).x, t.At(IDC_OK).y); }, {IDC_OK}, 1},
        {"click Find File, then Cancel",
         [](Script& s, DialogManager& t) {
             // Find File is just recorded by TestDlgProc, so the dialog is still there for the
             // second click.
             s.click(t.At(IDC_FINDFILE).x, t.At(IDC_FINDFILE).y)
                 .after(10)
                 .click(t.At(IDC_CANCEL).x, t.At(IDC_CANCEL).y);
         },
         {IDC_FINDFILE, IDC_CANCEL},
         0},
        {"Enter in the entry field presses OK", [](Script& s, DialogManager&) { s.key(VK_ENTER); }, {IDC_OK}, 1},
        {"Esc presses Cancel", [](Script& s, DialogManager&) { s.key(VK_ESC); }, {IDC_CANCEL}, 0},
        {"Enter on a focused push button presses it",
         [](Script& s, DialogManager&) {
             for (int i = 0; i < 11; ++i) s.key(VK_TAB);  // Close
             // The result tells the two buttons apart: Close gives 7, while the default button OK
             // would give 1.
             s.key(VK_NEWLINE);
         },
         {IDC_CLOSE},
         7},
        {"Space on Move does nothing else",
         [](Script& s, DialogManager&) {
             for (int i = 0; i < 10; ++i) s.key(VK_TAB);  // Move
             // Move does not end the dialog, so Esc has to do it; both commands must then be in
             // the log.
             s.key(VK_SPACE).after(10).key(VK_ESC);
         },
         {IDC_MOVE, IDC_CANCEL},
         0},
        {"a close request to the dialog is Esc",
         [](Script& s, DialogManager&) { s.call([] { WinPostMsg(g_dlg.dlg, WM_CLOSE, 0, 0); }); },
         {IDC_CANCEL},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s = Open();
        c.act(s, *this);
        // Starts as true so that the case also fails if the step that looks is not reached.
        bool openAfter = true;
        s.after(50).call([&] { openAfter = tv::IsWindow(g_dlg.dlg); });
        RunProgram(s);
        std::vector<USHORT> ids;
        for (const Command& cmd : g_dlg.commands) {
            ids.push_back(cmd.id);
            // Keys and the close request must look the same as a click: the command comes from a
            // push button.
            EXPECT_EQ(SHORT1FROMMP(cmd.mp2), CMDSRC_PUSHBUTTON);
        }
        EXPECT_EQ(ids, c.commands);
        EXPECT_EQ(g_result, c.result);
        EXPECT_FALSE(openAfter) << "the dialog is gone after WinDismissDlg";
        EXPECT_EQ(g_quitsSeen, 1);
        // Without this the commands and the loop count of one case would run into the next.
        SetUp();
    }
}

TEST_F(DialogManager, OwnerKeepsItsTimerAndOnlyAQuitSignalEndsTheDialogUnanswered) {
    Script s = Open();
    // An empty step that keeps the script going for five seconds. With a timer of 1000 ms that
    // leaves room for about five ticks, of which four are required.
    s.after(5000).call([] {});
    s.after(10).quitSignal();
    RunProgram(s);
    EXPECT_GE(g_ticksWhileOpen, 4) << "WM_TIMER reaches the owner during the modal loop";
    EXPECT_EQ(g_result, 0);
    EXPECT_EQ(g_quitsSeen, 1) << "the program's loop then ended";

    // A WM_QUIT met while the dialog runs does not end it: the dialog ends
    // only through its buttons, here Esc for Cancel after a while, and the
    // WM_QUIT then ends the program's loop.
    SetUp();
    // Starts as false, so a dialog that ended too early and a step that was not reached both fail.
    bool openLater = false;
    Script q = Open();
    // Posted to the queue while the dialog's own loop is the one reading it.
    q.call([] { WinPostMsg(0, WM_QUIT, 0, 0); });
    q.after(3000).call([&] { openLater = tv::IsWindowShowing(g_dlg.dlg); });
    q.after(10).key(VK_ESC);
    // This late step keeps the script from running out. Otherwise the quit request at its end
    // would stop the loop too and hide that the posted WM_QUIT was lost.
    q.at(600000).call([] { ADD_FAILURE() << "WM_QUIT did not reach the program's loop"; });
    RunProgram(q);
    EXPECT_TRUE(openLater) << "the queued WM_QUIT ended the dialog";
    ASSERT_EQ(g_dlg.commands.size(), 1u);
    EXPECT_EQ(g_dlg.commands[0].id, IDC_CANCEL);
    EXPECT_EQ(g_result, 0);
    EXPECT_EQ(g_quitsSeen, 1);
}

TEST_F(DialogManager, EntryFieldsKeepTheirLimitsAndQueriesAreCut) {
    std::string name, interval, cut;
    USHORT cutLen = 0;
    HWND focusAfterClick = 0, refresh = 0;
    const Pt rf = At(IDC_REFRESH);
    Script s = Open();
    s.type(std::string(85, 'n')).call([&] { name = Text(IDC_FILENAME); });
    // End drops the selection and puts the caret behind "10". Of the twelve characters typed, the
    // first eight fit, which gives "1012345678".
    s.after(10).click(rf.x, rf.y).key(VK_END).type("123456789012").call([&] {
        interval = Text(IDC_REFRESH);
        focusAfterClick = tv::FocusWindow();
        refresh = WinWindowFromID(g_dlg.dlg, IDC_REFRESH);
        // Room for four characters and the NUL. The length that comes back, 4, does not count the
        // NUL.
        CHAR small[5] = "????";
        cutLen = WinQueryDlgItemText(g_dlg.dlg, IDC_FILENAME, sizeof small, small);
        cut = small;
        // The limit must hold for text set by the program as well as for typing: 20 characters go
        // in and 10 stay.
        WinSetDlgItemText(g_dlg.dlg, IDC_REFRESH, "12345678901234567890");
    });
    std::string afterSet;
    s.after(10).call([&] { afterSet = Text(IDC_REFRESH); });
    RunProgram(s);
    EXPECT_EQ(name, std::string(80, 'n')) << "the field started with everything selected, kept 80";
    EXPECT_EQ(interval, "1012345678") << "10 characters at most";
    EXPECT_EQ(focusAfterClick, refresh);
    EXPECT_EQ(cut, "nnnn");
    EXPECT_EQ(cutLen, 4);
    EXPECT_EQ(afterSet, "1234567890");
}

TEST_F(DialogManager, EntryFieldSelectsWithTheMouseAndShiftKeys) {
    // The name field holds "TIRVASOL.DAT", its text starting at the left margin.
    const RECTL field = RectOf(IDC_FILENAME);
    const int y = int(field.yBottom + field.yTop) / 2;
    std::string afterDrag, afterShiftHome;
    ULONG selAfterDrag = 0;
    Script s = Open();
    // Pressed at the text's start, dragged past the field's right end: all selected.
    s.press(field.xLeft + 3, y).move(field.xLeft + 40, y).move(field.xRight + 200, y).release(field.xRight + 200, y);
    // One value carries both ends of the selection, the start in its low half and the end in its
    // high half; 0 and 12 span all of "TIRVASOL.DAT".
    s.call([&] { selAfterDrag = LONGFROMMR(WinSendDlgItemMsg(g_dlg.dlg, IDC_FILENAME, EM_QUERYSEL, 0, 0)); });
    s.type("x").call([&] { afterDrag = Text(IDC_FILENAME); });
    // The field now holds "xyz". Left puts the caret before the z, Shift with Home selects "xy"
    // from there, and Q replaces it.
    s.type("yz").key(VK_LEFT).key(VK_HOME, KC_SHIFT).type("Q").call([&] { afterShiftHome = Text(IDC_FILENAME); });
    RunProgram(s);
    EXPECT_EQ(SHORT1FROMMP(selAfterDrag), 0);
    EXPECT_EQ(SHORT2FROMMP(selAfterDrag), 12);
    EXPECT_EQ(afterDrag, "x");
    EXPECT_EQ(afterShiftHome, "Qz");
}

TEST_F(DialogManager, InitialFocusAndBackTab) {
    // WM_INITDLG returning FALSE: the first tab stop; VK_BACKTAB goes back from it.
    USHORT first = 0, back = 0;
    Script s = Open();
    s.call([&] { first = FocusId(); });
    s.key(VK_BACKTAB).call([&] { back = FocusId(); });
    RunProgram(s);
    EXPECT_EQ(first, IDC_FILENAME);
    // Going back from the first tab stop wraps round to the last.
    EXPECT_EQ(back, IDC_CLOSE);

    // TRUE: the procedure has placed the focus itself, and it stays there.
    SetUp();
    // Has to follow SetUp, which replaces the whole of g_dlg.
    g_dlg.initTrue = true;
    USHORT focus = 0;
    Script t = Open();
    t.call([&] { focus = FocusId(); });
    RunProgram(t);
    EXPECT_EQ(focus, IDC_REFRESH);
}

TEST_F(DialogManager, DefaultDialogProcedureDismissesWithTheCommand) {
    // WinDefDlgProc ends the dialog with the command's id as the result, so even Move, which
    // TestDlgProc merely records, closes it here.
    const struct {
        USHORT button;
        USHORT result;
    } cases[] = {{IDC_MOVE, IDC_MOVE}, {IDC_OK, IDC_OK}};
    for (const auto& c : cases) {
        // Looked up before the flag is set: RectOf finds the controls through g_dlg.dlg, which
        // TestDlgProc alone fills in.
        const Pt p = At(c.button);
        SetUp();
        g_defaultProc = true;
        USHORT focus = 0;
        Script s = Open();
        // FocusId asks the platform and not g_dlg.dlg, so it also works with the default
        // procedure.
        s.call([&] { focus = FocusId(); });
        s.click(p.x, p.y);
        RunProgram(s);
        EXPECT_EQ(focus, IDC_FILENAME) << "WM_INITDLG answered FALSE: the first tab stop";
        EXPECT_EQ(g_result, c.result);
    }
    SetUp();
    g_defaultProc = true;
    Script esc = Open();
    esc.key(VK_ESC);
    RunProgram(esc);
    EXPECT_EQ(g_result, IDC_CANCEL) << "Esc presses Cancel, whose command ends the dialog";
}

TEST_F(DialogManager, MissingOrBrokenTemplateIsAnErrorResult) {
    tv::headless::SetScript(Script{});
    HAB hab = WinInitialize(0);
    testing::internal::CaptureStderr();
    // No template has the id 999. The call must come back at once with DID_ERROR, without a window
    // left over and without a command sent.
    const USHORT r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 999, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, DID_ERROR);
    // The failure must also be told on stderr, in a message that mentions the dialog.
    EXPECT_NE(err.find("dialog"), std::string::npos) << err;
    EXPECT_TRUE(tv::headless::Surfaces().empty());
    EXPECT_TRUE(g_dlg.commands.empty());
    EXPECT_FALSE(WinDismissDlg(HWND_DESKTOP, 1)) << "not a dialog";
    WinTerminate(hab);
}

}  // namespace
