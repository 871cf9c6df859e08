// The settings dialog in the real program on the headless backend, driven as
// a user drives it: a right click on the window opens it, then clicks at the
// controls' places on the screen, keys and typed text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cookie/cookie.h"
#include "platform/api.h"
#include "platform/display/headless/headless.h"
#include "platform/window/window.h"
#include "resources/ids.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "tests/support/program_run.h"
#include "tests/support/prompts.h"

namespace {

using tv::headless::Script;
using tv::test::RecordBytes;
using tv::test::RecordFromBytes;
using tv::test::Workspace;

struct Pt {
    int x, y;
};

// A point well inside the client window, which sits at the screen's lower-left corner.
constexpr Pt kOnClient{40, 6};

// The settings dialog while it runs.
HWND Dlg() { return tv::test::SettingsDialog(); }
std::string DlgText(USHORT id) {
    CHAR buf[128] = "";
    WinQueryDlgItemText(Dlg(), id, sizeof buf, buf);
    return buf;
}
USHORT DlgCheck(USHORT id) { return SHORT1FROMMR(WinSendDlgItemMsg(Dlg(), id, BM_QUERYCHECK, 0, 0)); }
USHORT FocusId() { return WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP, FALSE), QWS_ID); }

COOKIESETTINGS Defaults() {
    COOKIESETTINGS s{};
    std::strcpy(s.szFileName, "TIRVASOL.DAT");
    s.fReverse = 1;
    s.fRandom = 1;
    s.ulRefresh = 10000;
    s.fChanged = 1;
    return s;
}

bool SameRecord(const COOKIESETTINGS& a, const COOKIESETTINGS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Virtual times of the cookies drawn into the client between two instants.
std::vector<uint64_t> DrawTimes(uint64_t from, uint64_t to) {
    std::vector<uint64_t> t;
    for (const auto& r : tv::test::TextsDrawnIn(hwndClient))
        if (r.time > from && r.time <= to) t.push_back(r.time);
    return t;
}

int OpenErrorBoxes() {
    int n = 0;
    for (const auto& m : tv::headless::MessageBoxes()) n += m.text == "Sorry, Error opening Cookie file.";
    return n;
}
int SavePrompts() {
    int n = 0;
    for (const auto& m : tv::headless::MessageBoxes()) n += m.text == tv::test::kSavePrompt;
    return n;
}

class SettingsDialogScenario : public ::testing::Test {
public:
    void SetUp() override { ws_.writeCookieFile({"Hello there", "Second saying", "Third one"}); }

    // Opens the dialog with a right click at `t`; the next steps follow 100 ms later.
    static Script OpenAt(uint64_t t) {
        Script s;
        s.at(t).click(kOnClient.x, kOnClient.y, 2).after(100);
        return s;
    }
    static Script& Click(Script& s, USHORT id) {
        const Pt p = At(id);
        return s.click(p.x, p.y).after(50);
    }
    // Replaces a field's text: a double click selects all of it.
    static Script& Retype(Script& s, USHORT id, const std::string& text) {
        const Pt p = At(id);
        s.doubleClick(p.x, p.y).after(20);
        if (text.empty()) s.key(VK_DELETE);
        return s.type(text).after(50);
    }

    // Screen centre of a control.
    static Pt At(USHORT id) {
        const POINTL p = tv::test::DialogControlCentre(id);
        return {int(p.x), int(p.y)};
    }

    void StoreRecord(const COOKIESETTINGS& s) { tv::test::WriteProfileValue(ws_.profile(), RecordBytes(s)); }

    Workspace ws_;
};

TEST_F(SettingsDialogScenario, OpensWithTheCurrentSettingsAndTheFocusInTheFileName) {
    struct {
        std::string name, interval;
        USHORT reverse = 9, random = 9, sequential = 9, seconds = 9, minutes = 9, focus = 0;
        HWND refresh = 0, dlg = 0;
    } seen;
    Script s = OpenAt(1000);
    s.call([&] {
        seen.dlg = Dlg();
        seen.name = DlgText(IDC_FILENAME);
        seen.interval = DlgText(IDC_REFRESH);
        seen.reverse = DlgCheck(IDC_REVERSE);
        seen.random = DlgCheck(IDC_RANDOM);
        seen.sequential = DlgCheck(IDC_SEQUENTIAL);
        seen.seconds = DlgCheck(IDC_SECONDS);
        seen.minutes = DlgCheck(IDC_MINUTES);
        seen.focus = FocusId();
        seen.refresh = WinWindowFromID(Dlg(), IDC_REFRESH);
        tv::headless::SaveScreenShot(TV_SCREENSHOT_DIR "/dialog-headless.png");
    });
    std::vector<std::string> refreshDrawn;
    s.call([&] {
        for (const auto& r : tv::test::TextsDrawnIn(seen.refresh)) refreshDrawn.push_back(r.text);
    });
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    ASSERT_NE(seen.dlg, 0u);
    EXPECT_EQ(seen.name, "TIRVASOL.DAT");
    EXPECT_EQ(seen.interval, "10");
    EXPECT_EQ(seen.reverse, 1);
    EXPECT_EQ(seen.random, 1);
    EXPECT_EQ(seen.sequential, 0);
    EXPECT_EQ(seen.seconds, 1);
    EXPECT_EQ(seen.minutes, 0);
    EXPECT_EQ(seen.focus, IDC_FILENAME);
    ASSERT_FALSE(refreshDrawn.empty());
    for (const std::string& t : refreshDrawn) EXPECT_NE(t, "30") << "the template's placeholder never shows";
    EXPECT_EQ(tv::headless::MessageBoxes().size(), 0u) << "ended by the quit at the script's end, nothing changed";
}

TEST_F(SettingsDialogScenario, TabVisitsTheTwelveStopsInOrder) {
    const std::vector<USHORT> order = {IDC_REVERSE, IDC_FINDFILE, IDC_RANDOM,  IDC_SEQUENTIAL,
                                       IDC_REFRESH, IDC_SECONDS,  IDC_MINUTES, IDC_OK,
                                       IDC_CANCEL,  IDC_MOVE,     IDC_CLOSE,   IDC_FILENAME};
    std::vector<USHORT> forward, backward;
    Script s = OpenAt(1000);
    for (size_t i = 0; i < order.size(); ++i) s.key(VK_TAB).call([&] { forward.push_back(FocusId()); });
    for (size_t i = 0; i < order.size(); ++i) s.key(VK_TAB, KC_SHIFT).call([&] { backward.push_back(FocusId()); });
    tv::test::RunProgram(s);
    EXPECT_EQ(forward, order);
    std::vector<USHORT> expectBack;
    for (size_t i = 0; i < order.size(); ++i) expectBack.push_back(order[(order.size() * 2 - 2 - i) % order.size()]);
    EXPECT_EQ(backward, expectBack);
}

TEST_F(SettingsDialogScenario, MinutesShownRoundedDownAndOkStoresTheShownValue) {
    COOKIESETTINGS stored = Defaults();
    stored.ulRefresh = 90000;
    stored.fMinutes = 1;
    StoreRecord(stored);
    std::string interval;
    Script s = OpenAt(1000);
    s.call([&] { interval = DlgText(IDC_REFRESH); });
    s.at(2000);
    Click(s, IDC_OK);
    s.at(125000).call([] {});
    tv::test::RunProgram(s);
    EXPECT_EQ(interval, "1");
    EXPECT_EQ(ULONG(setCurrent.ulRefresh), 60000u);
    EXPECT_EQ(setCurrent.fMinutes, 1);
    EXPECT_EQ(setCurrent.fChanged, 1);
    // Restarted at the press: ticks a minute after it, not at the old 90-second phase.
    EXPECT_EQ(DrawTimes(2200, 125000), (std::vector<uint64_t>{62000, 122000}));
}

TEST_F(SettingsDialogScenario, OkWithoutChangeClearsTheMarkerAndTouchesNothing) {
    USHORT changedAfter = 9;
    Script s = OpenAt(15000);
    // Gone from the disk: a reopening would show the open error.
    s.call([&] { std::remove(ws_.path("TIRVASOL.DAT").c_str()); });
    s.at(16000);
    Click(s, IDC_OK);
    s.at(17000).call([&] { changedAfter = setCurrent.fChanged; });
    s.at(31000).call([] {});
    tv::test::RunProgram(s);
    EXPECT_EQ(changedAfter, 0);
    EXPECT_EQ(OpenErrorBoxes(), 0) << "the file was not reopened";
    EXPECT_EQ(DrawTimes(16200, 31000), (std::vector<uint64_t>{20000, 30000})) << "the timer kept its phase";
}

TEST_F(SettingsDialogScenario, CancelAfterEditingEverythingChangesNothing) {
    COOKIESETTINGS before{}, after{};
    Script s;
    s.at(500).call([&] { before = setCurrent; });
    s.at(1000).click(kOnClient.x, kOnClient.y, 2).after(100);
    Retype(s, IDC_FILENAME, "other.dat");
    Retype(s, IDC_REFRESH, "77");
    Click(s, IDC_REVERSE);
    Click(s, IDC_SEQUENTIAL);
    Click(s, IDC_MINUTES);
    Click(s, IDC_CANCEL);
    s.after(100).call([&] { after = setCurrent; });
    tv::test::RunProgram(s);
    EXPECT_TRUE(SameRecord(before, after));
    EXPECT_EQ(after.fChanged, 1) << "the marker keeps its earlier value";
    EXPECT_EQ(OpenErrorBoxes(), 0);
}

TEST_F(SettingsDialogScenario, RadioPairsAreIndependentAndTheUnitChangeRestartsTheTimer) {
    struct Snap {
        USHORT random, sequential, seconds, minutes;
    };
    std::vector<Snap> snaps;
    auto snap = [&] {
        snaps.push_back({DlgCheck(IDC_RANDOM), DlgCheck(IDC_SEQUENTIAL), DlgCheck(IDC_SECONDS), DlgCheck(IDC_MINUTES)});
    };
    Script s = OpenAt(1000);
    Click(s, IDC_SEQUENTIAL).call(snap);
    Click(s, IDC_MINUTES).call(snap);
    s.at(5000);
    Click(s, IDC_OK);
    s.at(605100).call([] {});
    tv::test::RunProgram(s);
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].random, 0);
    EXPECT_EQ(snaps[0].sequential, 1);
    EXPECT_EQ(snaps[0].seconds, 1) << "the unit pair is left alone";
    EXPECT_EQ(snaps[0].minutes, 0);
    EXPECT_EQ(snaps[1].random, 0) << "the access pair is left alone";
    EXPECT_EQ(snaps[1].sequential, 1);
    EXPECT_EQ(snaps[1].seconds, 0);
    EXPECT_EQ(snaps[1].minutes, 1);
    EXPECT_EQ(setCurrent.fRandom, 0);
    EXPECT_EQ(setCurrent.fMinutes, 1);
    EXPECT_EQ(ULONG(setCurrent.ulRefresh), 600000u) << "\"10\" taken in minutes";
    EXPECT_EQ(DrawTimes(5200, 605100), (std::vector<uint64_t>{605000}));
}

// The unit alone changed, with the same number: a stored 0 stays 0 ms in
// either unit, yet the timer restarts (the next show one second after OK, not
// at the old ticks' phase) and the record counts as changed.
TEST_F(SettingsDialogScenario, ChangingOnlyTheUnitRestartsTheTimer) {
    const struct {
        USHORT minutesBefore;
        USHORT click;
    } cases[] = {{0, IDC_MINUTES}, {1, IDC_SECONDS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesBefore ? "minutes to seconds" : "seconds to minutes");
        COOKIESETTINGS stored = Defaults();
        stored.ulRefresh = 0;
        stored.fMinutes = c.minutesBefore;
        StoreRecord(stored);
        std::string shown;
        Script s = OpenAt(1000);
        s.call([&] { shown = DlgText(IDC_REFRESH); });
        Click(s, c.click);
        const uint64_t okAt = 5500;  // the old ticks come at whole seconds from the start
        s.at(okAt);
        Click(s, IDC_OK);
        s.at(okAt + 2500).call([] {});
        tv::test::RunProgram(s);
        EXPECT_EQ(shown, "0");
        EXPECT_EQ(setCurrent.fMinutes, c.minutesBefore ? 0 : 1);
        EXPECT_EQ(ULONG(setCurrent.ulRefresh), 0u);
        EXPECT_EQ(setCurrent.fChanged, 1);
        const std::vector<uint64_t> before = DrawTimes(1000, okAt);
        ASSERT_FALSE(before.empty()) << "the timer ran while the dialog was up";
        ASSERT_NE((okAt - before.back()) % 1000, 0u) << "OK falls on the old phase: the test shows nothing";
        EXPECT_EQ(DrawTimes(okAt, okAt + 2400), (std::vector<uint64_t>{okAt + 1000, okAt + 2000}));
    }
}

TEST_F(SettingsDialogScenario, IntervalTextIsConvertedOnOk) {
    const struct {
        const char* text;
        ULONG ms;
    } cases[] = {{"  +15abc", 15000}, {"", 0}, {"abc", 0}, {"-5", 0xFFFFEC78u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Script s = OpenAt(1000);
        Retype(s, IDC_REFRESH, c.text);
        std::string typed;
        s.call([&] { typed = DlgText(IDC_REFRESH); });
        Click(s, IDC_OK);
        tv::test::RunProgram(s);
        EXPECT_EQ(typed, c.text);
        EXPECT_EQ(ULONG(setCurrent.ulRefresh), c.ms);
    }
}

// An interval that converts to 0 is stored as 0, but the refresh timer runs
// with one second at least; a very long one (a negative number wraps) runs
// as typed.
TEST_F(SettingsDialogScenario, TimerRunsWithAtLeastASecondWhateverIsStored) {
    const struct {
        const char* text;
        ULONG ms;
        size_t ticksIn3500;  // shows in the 3.5 s after OK
    } cases[] = {{"abc", 0, 3}, {"0", 0, 3}, {"-1", 0xFFFFFC18u, 0}, {"2", 2000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        uint64_t okAt = 0;
        Script s = OpenAt(1000);
        Retype(s, IDC_REFRESH, c.text);
        Click(s, IDC_OK).call([&] { okAt = tv::headless::Now(); });
        s.after(3500).call([] {});
        tv::test::RunProgram(s);
        EXPECT_EQ(ULONG(setCurrent.ulRefresh), c.ms);
        const std::vector<uint64_t> t = DrawTimes(okAt, okAt + 3450);
        EXPECT_EQ(t.size(), c.ticksIn3500);
        for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], 1000u);
    }
}

TEST_F(SettingsDialogScenario, FieldsRefuseTypingPastTheirLimits) {
    std::string name, interval;
    Script s = OpenAt(1000);
    s.type(std::string(79, 'a') + "bcd").after(20);  // the name is selected: replaced
    Retype(s, IDC_REFRESH, "123456789012");
    s.call([&] {
        name = DlgText(IDC_FILENAME);
        interval = DlgText(IDC_REFRESH);
    });
    Click(s, IDC_OK);
    tv::test::RunProgram(s);
    EXPECT_EQ(name, std::string(79, 'a') + "b");
    EXPECT_EQ(interval, "1234567890");
    EXPECT_EQ(std::string(setCurrent.szFileName), name);
    EXPECT_EQ(setCurrent.szFileName[81], 0);
}

TEST_F(SettingsDialogScenario, NameChangedInLetterCaseReopensAndReadingGoesOn) {
    ws_.writeCookieFile({"aaa", "bbb", "ccc", "ddd", "eee"}, false, "TIRVASOL.DAT");
    ws_.writeCookieFile({"AAA", "BBB", "CCC", "DDD", "EEE"}, false, "tirvasol.dat");
    COOKIESETTINGS stored = Defaults();
    stored.fReverse = 0;
    stored.fRandom = 0;
    StoreRecord(stored);
    Script s = OpenAt(21000);
    Retype(s, IDC_FILENAME, "tirvasol.dat");
    s.at(22000);
    Click(s, IDC_OK);
    s.at(30100).call([] {});
    tv::test::RunProgram(s);
    EXPECT_STREQ(setCurrent.szFileName, "tirvasol.dat");
    EXPECT_EQ(OpenErrorBoxes(), 0);
    // The cookies drawn, in order: the old file's (lower case) up to the
    // reopening, then the new file's (upper case).
    std::vector<std::string> drawn;
    for (const auto& r : tv::test::TextsDrawnIn(hwndClient)) drawn.push_back(r.text);
    size_t firstUpper = 0;
    while (firstUpper < drawn.size() && !std::isupper(static_cast<unsigned char>(drawn[firstUpper][0]))) ++firstUpper;
    ASSERT_GT(firstUpper, 0u);
    ASSERT_LT(firstUpper, drawn.size()) << "nothing from the new file";
    const std::string lastOld = drawn[firstUpper - 1], firstNew = drawn[firstUpper];
    ASSERT_EQ(lastOld.size(), 3u);
    EXPECT_NE(lastOld, "aaa") << "sequential reading had moved on before the change";
    const char next = char(std::toupper(lastOld[0] + 1));
    EXPECT_EQ(firstNew, std::string(3, next)) << "the new file, from the old offset";
}

TEST_F(SettingsDialogScenario, AFailedNameIsNotTriedAgainUntilItChanges) {
    Script s = OpenAt(1000);
    Retype(s, IDC_FILENAME, "missing.dat");
    Click(s, IDC_OK).after(200).answer(MBID_OK);
    // Again with the same name and another change: the name is still not reopened.
    s.at(5000).click(kOnClient.x, kOnClient.y, 2).after(100);
    Click(s, IDC_REVERSE);
    Click(s, IDC_OK).after(200).answer(MBID_OK);
    std::string name;
    HFILE hf = 0;
    s.after(100).call([&] {
        name = setCurrent.szFileName;
        hf = hfCookie;
    });
    tv::test::RunProgram(s);
    EXPECT_EQ(OpenErrorBoxes(), 1);
    EXPECT_EQ(name, "missing.dat");
    EXPECT_EQ(hf, 0xFFFF);
}

TEST_F(SettingsDialogScenario, FindFileAndMoveDoNothing) {
    COOKIESETTINGS before{}, during{};
    bool open = false;
    Script s;
    s.at(500).call([&] { before = setCurrent; });
    s.at(1000).click(kOnClient.x, kOnClient.y, 2).after(100);
    Click(s, IDC_FINDFILE);
    Click(s, IDC_MOVE).after(100).call([&] {
        during = setCurrent;
        open = Dlg() != NULLHANDLE && tv::IsWindowShowing(Dlg());
    });
    tv::test::RunProgram(s);
    EXPECT_TRUE(open);
    EXPECT_TRUE(SameRecord(before, during));
    EXPECT_TRUE(tv::headless::MessageBoxes().empty());
}

TEST_F(SettingsDialogScenario, CloseWithoutADifferenceEndsWithoutThePrompt) {
    bool ranOn = false;
    Script s = OpenAt(1000);
    Click(s, IDC_CLOSE);
    s.at(60000).call([&] { ranOn = true; });
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    EXPECT_FALSE(ranOn) << "Close ended the program";
    EXPECT_EQ(SavePrompts(), 0);
    EXPECT_FALSE(tv::test::ReadProfileValue(ws_.profile()).has_value());
}

TEST_F(SettingsDialogScenario, CloseAfterAChangeAppliesPromptsAndSaves) {
    bool ranOn = false;
    Script s = OpenAt(1000);
    Click(s, IDC_REVERSE);
    Retype(s, IDC_REFRESH, "3");
    Click(s, IDC_CLOSE).after(200).answer(MBID_YES);
    s.at(60000).call([&] { ranOn = true; });
    EXPECT_EQ(tv::test::RunProgram(s), 0);
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(SavePrompts(), 1);
    const auto value = tv::test::ReadProfileValue(ws_.profile());
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 102u);
    const COOKIESETTINGS saved = RecordFromBytes(*value);
    EXPECT_EQ(saved.fReverse, 0);
    EXPECT_EQ(ULONG(saved.ulRefresh), 3000u);
    EXPECT_STREQ(saved.szFileName, "TIRVASOL.DAT");
}

// Close with a name that cannot be opened: Close has already asked the
// program to end when the open fails, yet the error box stays until it is
// answered; only then comes the save prompt, and both are answered from the
// keyboard through the queue that holds the quit.
TEST_F(SettingsDialogScenario, CloseWithANameThatCannotBeOpenedKeepsTheErrorUntilAnswered) {
    struct Moment {
        int errors = -1, prompts = -1;
        USHORT errorResult = 0xFFFF;
    };
    auto look = [](Moment& m) {
        return [&m] {
            m.errors = OpenErrorBoxes();
            m.prompts = SavePrompts();
            if (!tv::headless::MessageBoxes().empty()) m.errorResult = tv::headless::MessageBoxes()[0].result;
        };
    };
    Moment during, afterOk;
    bool ranOn = false;
    Script s = OpenAt(1000);
    Retype(s, IDC_FILENAME, "missing.dat");
    Click(s, IDC_CLOSE);
    s.at(13000).call(look(during));  // a refresh falls while the box is up
    s.at(14000).key(VK_ENTER);       // OK
    s.after(100).call(look(afterOk));
    s.after(100).key(VK_TAB).key(VK_ENTER);  // No
    s.at(60000).call([&] { ranOn = true; });
    EXPECT_EQ(tv::test::RunProgram(s), 0);

    EXPECT_EQ(during.errors, 1);
    EXPECT_EQ(during.prompts, 0);
    EXPECT_EQ(during.errorResult, 0) << "the error box had ended unanswered";
    EXPECT_EQ(afterOk.errorResult, MBID_OK);
    EXPECT_EQ(afterOk.prompts, 1);
    const auto& boxes = tv::headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Sorry, Error opening Cookie file.");
    EXPECT_FALSE(boxes[0].answeredByDefault);
    tv::test::ExpectSavePrompt(boxes[1]);
    EXPECT_EQ(boxes[1].result, MBID_NO);
    EXPECT_FALSE(boxes[1].answeredByDefault);
    EXPECT_FALSE(DrawTimes(1100, 13000).empty()) << "the timer stopped while the box was up";
    EXPECT_FALSE(ranOn) << "the program did not end after the prompt";
    EXPECT_FALSE(tv::test::ReadProfileValue(ws_.profile()).has_value());
}

}  // namespace

// A paste replaces the selection and is cut to the field's limit, from either key.
TEST_F(SettingsDialogScenario, PasteReplacesTheSelectionAndIsCutToTheLimit) {
    std::string afterShiftInsert, afterCtrlV, interval;
    Script s = OpenAt(1000);
    s.call([] { tv::headless::SetClipboardText("other.dat"); });
    s.after(20).key(VK_INSERT, KC_SHIFT).after(20);  // the name is selected at open: replaced
    s.call([&] { afterShiftInsert = DlgText(IDC_FILENAME); });
    // Ctrl+V as a character key with Ctrl held, pasting past the 80-character limit.
    s.call([] { tv::headless::SetClipboardText(std::string(100, 'z')); });
    s.after(20).key(VK_END).after(20);
    {
        Script::Step st;
        st.time = s.steps.back().time + 20;
        st.event.type = tv::InputEvent::Type::Key;
        st.event.kc = KC_CHAR | KC_CTRL;
        st.event.ch = 'v';
        s.steps.push_back(st);
        st.event.kc |= KC_KEYUP;
        s.steps.push_back(st);
    }
    s.at(s.steps.back().time + 20).call([&] { afterCtrlV = DlgText(IDC_FILENAME); });
    Retype(s, IDC_REFRESH, "");
    s.call([] { tv::headless::SetClipboardText("25 seconds"); });
    s.key(VK_INSERT, KC_SHIFT).after(20);
    s.call([&] { interval = DlgText(IDC_REFRESH); });
    Click(s, IDC_CANCEL);
    tv::test::RunProgram(s);
    EXPECT_EQ(afterShiftInsert, "other.dat");
    EXPECT_EQ(afterCtrlV, "other.dat" + std::string(80 - 9, 'z'));
    EXPECT_EQ(interval, "25 seconds");
    EXPECT_STREQ(setCurrent.szFileName, "TIRVASOL.DAT");  // Cancel kept the old name
}

// Text selected in a field becomes the desktop's primary selection, for a
// middle click in another program: the name the dialog selects as it opens,
// Shift+arrows, a double click, a drag. What only passes through a selection
// takes nothing from the other program: a click into an unfocused field
// (whose focus selects all for a moment) and a middle click there. A cleared
// selection leaves the text offered, as X programs do.
TEST_F(SettingsDialogScenario, SelectedTextBecomesThePrimarySelection) {
    const std::string kOther = "from another program";
    struct Case {
        const char* name;
        std::function<void(Script&)> act;  // after another program took the selection
        std::string primary;
        std::string refresh = "10";  // the refresh field afterwards
    } cases[] = {
        {"Nothing", [](Script&) {}, kOther},
        {"ShiftLeft", [](Script& s) { s.key(VK_END).key(VK_LEFT, KC_SHIFT).key(VK_LEFT, KC_SHIFT); }, "AT"},
        {"ShiftHome", [](Script& s) { s.key(VK_END).key(VK_LEFT).key(VK_HOME, KC_SHIFT); }, "TIRVASOL.DA"},
        {"DoubleClick", [](Script& s) { s.doubleClick(At(IDC_FILENAME).x, At(IDC_FILENAME).y); }, "TIRVASOL.DAT"},
        {"Drag",
         [](Script& s) {
             // From the middle (past the name's end) to the screen's left edge.
             const Pt p = At(IDC_FILENAME);
             s.press(p.x, p.y).after(20).move(p.x / 2, p.y).after(20).move(0, p.y).after(20).release(0, p.y);
         },
         "TIRVASOL.DAT"},
        {"ClickIntoTheRefreshField", [](Script& s) { s.click(At(IDC_REFRESH).x, At(IDC_REFRESH).y); }, kOther},
        {"MiddleClickIntoTheRefreshField", [](Script& s) { s.click(At(IDC_REFRESH).x, At(IDC_REFRESH).y, 3); }, kOther,
         "10" + kOther.substr(0, 8)},  // up to the field's limit of 10
        {"SelectionCleared", [](Script& s) { s.key(VK_END).key(VK_LEFT, KC_SHIFT).key(VK_END).key(VK_BACKSPACE); },
         "T"},
        {"TabIntoTheRefreshField",  // its fifth stop: the focus selects all of it
         [](Script& s) {
             for (int i = 0; i < 5; ++i) s.key(VK_TAB);
         },
         "10"},
    };
    for (const Case& c : cases) {
        std::string atOpen, primary, refresh;
        Script s = OpenAt(1000);
        s.call([&] {
            atOpen = tv::headless::PrimaryText();
            tv::headless::SetPrimaryText(kOther);
        });
        s.after(20);
        c.act(s);
        s.after(50).call([&] {
            primary = tv::headless::PrimaryText();
            refresh = DlgText(IDC_REFRESH);
        });
        s.key(VK_ESC);
        tv::test::RunProgram(s);
        EXPECT_EQ(atOpen, "TIRVASOL.DAT") << c.name;
        EXPECT_EQ(primary, c.primary) << c.name;
        EXPECT_EQ(refresh, c.refresh) << c.name;
    }
}

// A clipboard far larger than the field gives the field its first bytes; a
// read that fails (no owner answers) leaves the selected name as it was; the
// middle button pastes the primary selection.
TEST_F(SettingsDialogScenario, BigPastesFailedReadsAndThePrimarySelection) {
    std::string afterBig, afterFailed, afterMiddle;
    Script s = OpenAt(1000);
    s.call([] { tv::headless::SetClipboardText("big.dat" + std::string(5 << 20, 'q')); });
    s.after(20).key(VK_INSERT, KC_SHIFT).after(20);  // over the name selected at open
    s.call([&] { afterBig = DlgText(IDC_FILENAME); });
    s.key(VK_HOME).key(VK_END, KC_SHIFT).after(20);  // select it all again
    s.call([] { tv::headless::SetSelectionReadsFail(true); });
    s.key(VK_INSERT, KC_SHIFT).after(20);
    s.call([&] { afterFailed = DlgText(IDC_FILENAME); });
    s.call([] { tv::headless::SetSelectionReadsFail(false); });
    Retype(s, IDC_FILENAME, "");  // its double click makes the name the primary selection
    s.call([] { tv::headless::SetPrimaryText("picked.dat"); });  // then another program's
    const Pt p = At(IDC_FILENAME);
    s.click(p.x, p.y, 3).after(50);
    s.call([&] { afterMiddle = DlgText(IDC_FILENAME); });
    Click(s, IDC_CANCEL);
    tv::test::RunProgram(s);
    EXPECT_EQ(afterBig, "big.dat" + std::string(80 - 7, 'q'));
    EXPECT_EQ(afterFailed, afterBig);
    EXPECT_EQ(afterMiddle, "picked.dat");
}
